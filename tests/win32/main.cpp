// The Win32 window tests: the program's resources registered, the user interface readied.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "res/res.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    platform::SetResources(res::Resources());
    platform::InitializeUi();
    return RUN_ALL_TESTS();
}
