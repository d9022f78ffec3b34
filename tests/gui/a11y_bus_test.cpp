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
#include <QTest>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "admin/user_info_dlg.h"
#include "gui_test.h"
#include "million_rows_dlg.h"
#include "platform/qt/ui/list_view.h"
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

// probe.py in a mode that answers once: its JSON reply, read while the program serves it.
QJsonObject Ask(const char* mode, int ms = 120000) {
    QProcess probe;
    probe.start(QStringLiteral(TAVREL_PYTHON), ProbeArgs(mode));
    if (!Pump([&] { return probe.state() == QProcess::NotRunning; }, ms)) {
        probe.kill();
        probe.waitForFinished();
        ADD_FAILURE() << mode << ": the probe did not finish";
        return {};
    }
    const QByteArray out = probe.readAllStandardOutput();
    const QJsonObject reply = QJsonDocument::fromJson(out).object();
    if (reply.isEmpty())
        ADD_FAILURE() << mode << ": " << out.toStdString()
                      << probe.readAllStandardError().toStdString();
    return reply;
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

TEST_F(A11yBusTest, APasswordFieldGivesNoneOfItsTextWhenAsked) {
    QJsonArray fields;
    CDialog dlg(IDD_CONNECT);
    driver.OnNextDialog("IDD_CONNECT", [&](DialogHandle& h) {
        h.SetText("IDC_SERVER_NAME", QStringLiteral("host"));
        h.Type("IDC_ADMIN_PASSWORD", QStringLiteral("Zq7 Xw9"));
        fields = Ask("texts").value(QStringLiteral("fields")).toArray();
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(fields.size(), 3);
    for (const QJsonValue& v : fields) {
        const QJsonObject f = v.toObject();
        SCOPED_TRACE(Describe(f));
        const QString name = f.value(QStringLiteral("name")).toString();
        QString given;
        for (const char* key : {"text", "character", "word", "line", "after", "code"})
            given += f.value(QString::fromLatin1(key)).toString();
        if (name == U("管理者パスワード")) {
            EXPECT_EQ(f.value(QStringLiteral("role")).toString(), QStringLiteral("password text"));
            EXPECT_EQ(f.value(QStringLiteral("count")).toInt(), 7);  // as many as it shows
            EXPECT_EQ(given, QString());
        } else if (name == U("サーバー名")) {
            // The field beside it gives its text: the probe asks what it should.
            EXPECT_EQ(f.value(QStringLiteral("text")).toString(), QStringLiteral("host"));
            EXPECT_EQ(f.value(QStringLiteral("character")).toString(), QStringLiteral("h"));
        }
    }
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

// ---- Names and labels ----

struct Field {
    const char* role;   // the AT-SPI role name
    const char* name;   // what the screen reader says
    const char* label;  // the static that labels it, as it reads; nullptr: none
};
struct DialogFields {
    UINT id;
    const char* dialog;
    std::vector<Field> fields;  // the edit fields, check boxes and lists, in tree order
};

TEST_F(A11yBusTest, EachFieldOfEachDialogIsNamedAndLabelledByItsOwnLabel) {
    const DialogFields cases[] = {
        {IDD_CONNECT,
         "IDD_CONNECT",
         {{"text", "サーバー名", "サーバー名"},
          {"text", "ポート番号", "ポート番号"},
          {"password text", "管理者パスワード", "管理者　　パスワード"}}},
        {IDD_USERINFO,
         "IDD_USERINFO",
         {{"text", "ユーザID", "ユーザID"},
          {"password text", "パスワード", "パスワード"},
          {"password text", "(確認)", "　　(確認)"},
          {"text", "ユーザ名", "ユーザ名"},
          {"check box", "共有", nullptr}}},
        {IDD_ADMIN_PASSWORD,
         "IDD_ADMIN_PASSWORD",
         {{"password text", "パスワード", "パスワード"}, {"password text", "（確認)", "（確認)"}}},
        {IDD_ADMIN_DIALOG, "IDD_ADMIN_DIALOG", {{"table", "", nullptr}}},
        {IDD_ABOUTBOX, "IDD_ABOUTBOX", {}},
    };
    for (const DialogFields& d : cases) {
        SCOPED_TRACE(d.dialog);
        QJsonArray controls;
        CDialog dlg(d.id);
        driver.OnNextDialog(d.dialog, [&](DialogHandle& h) {
            controls = Ask("fields").value(QStringLiteral("controls")).toArray();
            h.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        std::vector<QJsonObject> fields;
        for (const QJsonValue& v : controls) {
            const QJsonObject c = v.toObject();
            const QString role = c.value(QStringLiteral("role")).toString();
            if (role != QStringLiteral("label") && role != QStringLiteral("push button"))
                fields.push_back(c);
        }
        ASSERT_EQ(fields.size(), d.fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& want = d.fields[i];
            SCOPED_TRACE(want.name);
            const QJsonObject& got = fields[i];
            EXPECT_EQ(got.value(QStringLiteral("role")).toString(), U(want.role));
            EXPECT_EQ(got.value(QStringLiteral("name")).toString(), U(want.name));
            const QJsonArray by = got.value(QStringLiteral("labelled_by")).toArray();
            if (want.label) {
                ASSERT_EQ(by.size(), 1);
                EXPECT_EQ(by[0].toString(), U(want.label));
            } else {
                EXPECT_TRUE(by.isEmpty()) << QJsonDocument(by).toJson().toStdString();
            }
        }
        // And each such label says which field it labels; other statics label nothing.
        for (const QJsonValue& v : controls) {
            const QJsonObject c = v.toObject();
            if (c.value(QStringLiteral("role")).toString() != QStringLiteral("label"))
                continue;
            const QString text = c.value(QStringLiteral("name")).toString();
            const QJsonArray labelFor = c.value(QStringLiteral("label_for")).toArray();
            QString labelled;
            for (const Field& f : d.fields)
                if (f.label && U(f.label) == text)
                    labelled = U(f.name);
            if (labelled.isEmpty()) {
                EXPECT_TRUE(labelFor.isEmpty()) << Describe(c);
            } else {
                ASSERT_EQ(labelFor.size(), 1) << Describe(c);
                EXPECT_EQ(labelFor[0].toString(), labelled);
            }
        }
    }
}

// ---- A million rows ----

using testing_support::CMillionRowsDlg;
using testing_support::kMillion;

TEST_F(A11yBusTest, AMillionRowListAnswersAllChildrenWithTheVisibleRowsAndStaysOnTheBus) {
    CMillionRowsDlg dlg;
    driver.OnNextDialog("IDD_ADMIN_DIALOG", [&](DialogHandle& h) {
        auto* view = h.ControlAs<platform::ui::ListView>("IDC_USER_LIST");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->model()->rowCount(), kMillion);
        view->setFocus();
        const int first = view->rowAt(0);
        int last = view->rowAt(view->viewport()->height() - 1);
        if (last < 0)
            last = kMillion - 1;
        const int visibleRows = last - first + 1;
        const QJsonObject reply = Ask("children");
        ASSERT_FALSE(reply.contains(QStringLiteral("error"))) << Describe(reply);
        EXPECT_EQ(reply.value(QStringLiteral("rows")).toInt(), kMillion);
        const int children = reply.value(QStringLiteral("children")).toInt();
        EXPECT_GT(children, 0);
        // The header's cells and the visible rows' cells, no more.
        EXPECT_LE(children, (visibleRows + 1) * 3) << "visible rows: " << visibleRows;
        EXPECT_EQ(reply.value(QStringLiteral("childCount")).toInt(), children);
        // Any cell on demand through the table interface.
        EXPECT_EQ(reply.value(QStringLiteral("lastCell")).toString(), QStringLiteral("u0999999-0"));
        EXPECT_TRUE(reply.value(QStringLiteral("alive")).toBool());
        std::printf("all children of %d rows: %d in %.3f s\n", kMillion, children,
                    reply.value(QStringLiteral("seconds")).toDouble());
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(A11yBusTest, ARowSelectedOrLeftIsReportedForEachOfItsCells) {
    EventLog log;
    CMillionRowsDlg dlg;
    std::vector<QJsonObject> events;
    driver.OnNextDialog("IDD_ADMIN_DIALOG", [&](DialogHandle& h) {
        auto* view = h.ControlAs<platform::ui::ListView>("IDC_USER_LIST");
        ASSERT_NE(view, nullptr);
        QTest::keyClick(view, Qt::Key_Home);  // row 0
        EXPECT_TRUE(log.Mark());
        log.Clear();
        QTest::keyClick(view, Qt::Key_Down);  // row 1 instead
        EXPECT_TRUE(log.Mark());
        events = log.events();
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    std::map<QString, int> selected;  // cell name -> last selected state reported
    for (const QJsonObject& e : events)
        if (e.value(QStringLiteral("type")).toString() ==
            QStringLiteral("object:state-changed:selected"))
            selected[e.value(QStringLiteral("name")).toString()] =
                e.value(QStringLiteral("detail1")).toInt();
    const std::map<QString, int> want = {
        {QStringLiteral("u0000000-0"), 0}, {QStringLiteral("u0000000-1"), 0},
        {QStringLiteral("u0000000-2"), 0}, {QStringLiteral("u0000001-0"), 1},
        {QStringLiteral("u0000001-1"), 1}, {QStringLiteral("u0000001-2"), 1}};
    EXPECT_EQ(selected, want);
}

}  // namespace
