// main() of the GUI tests: a QApplication (offscreen unless told otherwise), the user
// interface readied and the program's resources registered, then every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/resources.h"
#include "platform/ui/winapp.h"
#include "res/res.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    platform::InitializeUi();
    platform::SetResources(res::Resources());
    return RUN_ALL_TESTS();
}
