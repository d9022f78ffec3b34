// The dialogs as a screen reader sees them on the accessibility bus (AT-SPI): what the
// events carry while passwords are typed, pasted, deleted, undone and set; the names and
// label relations of the fields; a list of a million rows asked for all its children.
// Runs under a11y_bus/run.sh (an X display, a D-Bus session, the accessibility bus); the
// bus is read by a11y_bus/probe.py, a separate process, as a screen reader reads it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>

#include "admin/user_info_dlg.h"
#include "gui_test.h"
#include "platform/ui/ui.h"
#include "res/resource.h"

using gui_test::DialogHandle;
using testing_support::Sjis;

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Runs the event loop until `done` holds or `ms` pass, so the program keeps answering the
// bus meanwhile. Returns whether `done` held.
bool Pump(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QStringList ProbeArgs(const char* mode) {
    return {QStringLiteral(TAVREL_A11Y_PROBE), QString::fromLatin1(mode),
            QCoreApplication::applicationName()};
}

// Every event of the program a screen reader hears, as probe.py reports them.
class EventLog {
public:
    EventLog() {
        // A field of its own, outside the dialogs, marks points in the stream of events.
        m_marker.setObjectName(QStringLiteral("marker"));
        m_marker.setAccessibleName(QStringLiteral("marker"));
        m_marker.show();
        QObject::connect(&m_probe, &QProcess::readyReadStandardOutput, [this] { Read(); });
        m_probe.start(QStringLiteral(TAVREL_PYTHON), ProbeArgs("events"));
        if (!Pump([this] { return m_ready; }, 30000))
            ADD_FAILURE() << "the event probe did not start: "
                          << m_probe.readAllStandardError().toStdString();
        // Until the program has heard of the listener, its events go nowhere.
        bool heard = false;
        for (int i = 0; i < 100 && !heard; ++i)
            heard = Mark();
        if (!heard)
            ADD_FAILURE() << "no event reached the probe";
    }
    ~EventLog() {
        m_probe.kill();
        m_probe.waitForFinished();
    }

    // Every event before this call is in events() once it returns true: the mark has come
    // back and the bus has been quiet for a while (the probe may hand on events of objects
    // it is still asking about after later ones).
    bool Mark() {
        const QString mark = QStringLiteral("mark-%1").arg(++m_marks);
        m_marker.setText(mark);
        if (!Pump([&] { return m_seen.contains(mark); }, 300))
            return false;
        QElapsedTimer quiet;
        quiet.start();
        std::size_t count = m_events.size();
        Pump(
            [&] {
                if (m_events.size() != count) {
                    count = m_events.size();
                    quiet.restart();
                }
                return quiet.elapsed() > 400;
            },
            10000);
        return true;
    }
    void Clear() { m_events.clear(); }
    const std::vector<QJsonObject>& events() const { return m_events; }

private:
    void Read() {
        m_pending += m_probe.readAllStandardOutput();
        for (qsizetype nl; (nl = m_pending.indexOf('\n')) >= 0;) {
            const QByteArray line = m_pending.left(nl);
            m_pending.remove(0, nl + 1);
            if (line == "ready") {
                m_ready = true;
                continue;
            }
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (qEnvironmentVariableIsSet("TAVREL_A11Y_TRACE"))
                std::fprintf(stderr, "event: %s\n", line.constData());
            if (event.value(QStringLiteral("name")).toString() == QStringLiteral("marker")) {
                m_seen.insert(event.value(QStringLiteral("data")).toString());
                continue;
            }
            m_events.push_back(event);
        }
    }

    QLineEdit m_marker;
    QProcess m_probe;
    QByteArray m_pending;
    bool m_ready = false;
    int m_marks = 0;
    QSet<QString> m_seen;
    std::vector<QJsonObject> m_events;
};

std::string Describe(const QJsonObject& e) {
    return QJsonDocument(e).toJson(QJsonDocument::Compact).toStdString();
}

class A11yBusTest : public ::testing::Test {
protected:
    testing_support::RecordingPresenter messages;
    gui_test::ModalDriver driver{60000};
};

// ---- Passwords ----

// The characters of every secret below: none of them may travel on the bus.
const QString kSecretCharacters = U("Zq7Xw9秘Pv5");

// Checks the events of the fields named `fields`: each text change carries only masking
// characters, as many as it reports; returns how many characters the inserts reported.
int ExpectMaskedTextEvents(const std::vector<QJsonObject>& events, const QStringList& fields) {
    int inserted = 0;
    for (const QJsonObject& e : events) {
        const QString data = e.value(QStringLiteral("data")).toVariant().toString();
        for (QChar c : kSecretCharacters)
            EXPECT_FALSE(data.contains(c)) << Describe(e);
        if (!fields.contains(e.value(QStringLiteral("name")).toString()))
            continue;
        const QString type = e.value(QStringLiteral("type")).toString();
        if (!type.startsWith(QStringLiteral("object:text-changed")))
            continue;
        EXPECT_EQ(data.size(), e.value(QStringLiteral("detail2")).toInt()) << Describe(e);
        for (QChar c : data)
            EXPECT_EQ(c, QChar(u'\u25CF')) << Describe(e);
        if (type.endsWith(QStringLiteral("insert")))
            inserted += e.value(QStringLiteral("detail2")).toInt();
    }
    return inserted;
}

TEST_F(A11yBusTest, NoEventOfAPasswordFieldCarriesATypedPastedDeletedOrUndoneCharacter) {
    EventLog log;
    CDialog dlg(IDD_CONNECT);
    driver.OnNextDialog("IDD_CONNECT", [&](DialogHandle& h) {
        auto* password = h.ControlAs<QLineEdit>("IDC_ADMIN_PASSWORD");
        ASSERT_NE(password, nullptr);
        log.Clear();
        // Keys go to the field itself: without a window manager the dialog is not active.
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QTest::keyClick(password, k, m);
        };
        h.Type("IDC_ADMIN_PASSWORD", QStringLiteral("Zq7"));  // typed, key by key
        key(Qt::Key_Backspace);                               // one deleted
        key(Qt::Key_Z, Qt::ControlModifier);                  // and undone
        key(Qt::Key_Left);
        key(Qt::Key_Delete);                                      // deleted forwards
        h.Paste("IDC_ADMIN_PASSWORD", QStringLiteral("Xw9"));     // all deleted, then pasted
        h.Type("IDC_ADMIN_PASSWORD", U("秘"));                    // a character of its own
        key(Qt::Key_Z, Qt::ControlModifier);                      // its typing undone
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);  // and redone
        password->setText(QStringLiteral("Pv5"));                 // set, as the program does
        password->selectAll();
        key(Qt::Key_Backspace);  // a selection deleted
        ASSERT_TRUE(log.Mark());
        EXPECT_EQ(password->text(), QString());
        // The field was heard, masked: the 3 characters typed, 3 pasted, 1 and 3 set (and
        // what undo and redo put back).
        EXPECT_GE(ExpectMaskedTextEvents(log.events(), {U("管理者パスワード")}), 10);
        // The field a password is not typed into still speaks its text.
        log.Clear();
        h.SetText("IDC_SERVER_NAME", QStringLiteral("host"));
        ASSERT_TRUE(log.Mark());
        QString spoken;
        for (const QJsonObject& e : log.events())
            if (e.value(QStringLiteral("type")).toString() ==
                QStringLiteral("object:text-changed:insert"))
                spoken += e.value(QStringLiteral("data")).toString();
        EXPECT_EQ(spoken, QStringLiteral("host"));
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(A11yBusTest, TheModifyDialogSetsTheStoredPasswordWithoutSendingIt) {
    EventLog log;
    log.Clear();
    CUserInfoDlg dlg;
    dlg.m_strUserId = CString(Sjis("alice"));
    dlg.m_strPassword = CString(Sjis("Pv5秘"));
    dlg.m_strPasswordConfirm = dlg.m_strPassword;
    dlg.m_strUserName = CString(Sjis("Alice"));
    driver.OnNextDialog("IDD_USERINFO", [&](DialogHandle& h) {
        EXPECT_EQ(h.ControlAs<QLineEdit>("IDC_PASSWORD")->text(), U("Pv5秘"));
        ASSERT_TRUE(log.Mark());
        // Both fields were filled in the open (4 characters each), masked.
        EXPECT_EQ(ExpectMaskedTextEvents(log.events(), {U("パスワード"), U("(確認)")}), 8);
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
