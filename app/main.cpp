// TavrelAdmin: registers the resources and hands over to the platform, which runs theApp.
#include "platform/ui/winapp.h"
#include "res/res.h"

int main(int argc, char** argv) {
    platform::SetResources(res::Resources());
    return platform::RunApplication(argc, argv);
}
