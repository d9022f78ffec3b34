// The application runner as the program starts it: these tests run inside RunApplication,
// from the application object's InitInstance, as the program's windows would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QGuiApplication>

#include "platform/ui/resources.h"
#include "platform/ui/winapp.h"
#include "res/res.h"

namespace {

class CTestApp : public CWinApp {
public:
    BOOL InitInstance() override {
        m_status = RUN_ALL_TESTS();
        return FALSE;
    }
    int ExitInstance() override { return m_status; }

private:
    int m_status = 1;
};

CTestApp theTestApp;

TEST(ApplicationRunner, NamesTheDesktopEntryTheWindowSystemMatchesItsWindowsTo) {
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("tavreladmin"));
    // The entry installed under that name, naming the icon installed under it too.
    QFile entry(QStringLiteral(TAVREL_SOURCE_DIR "/packaging/") +
                QGuiApplication::desktopFileName() + QStringLiteral(".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << entry.fileName().toStdString();
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("\nIcon=tavreladmin\n"));
    EXPECT_TRUE(text.contains("\nExec=TavrelAdmin"));
}

TEST(ApplicationRunner, ReadiesTheUserInterfaceBeforeInitInstance) {
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(AfxGetApp(), &theTestApp);
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    ::testing::InitGoogleTest(&argc, argv);
    platform::SetResources(res::Resources());
    return platform::RunApplication(argc, argv);
}
