// main() of the scale and theme tests: as the other GUI tests' (offscreen, the user
// interface readied, the program's resources registered), with every screen at scale
// factor 2. It replaces the support library's main(), which then is not linked in.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/resources.h"
#include "platform/ui/winapp.h"
#include "res/res.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    // Read when the QApplication is made.
    qputenv("QT_SCALE_FACTOR", "2");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_FONT_DPI");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    platform::InitializeUi();
    platform::SetResources(res::Resources());
    return RUN_ALL_TESTS();
}
