// TavrelAdmin: registers the resources and hands over to the platform, which runs theApp.
#include "app/admin_app.h"
#include "platform/ui/winapp.h"
#include "res/res.h"

int main(int argc, char** argv) {
    // theApp registers itself as the application when the program loads; naming it here
    // also links it in from the app library.
    if (AfxGetApp() != &theApp)
        return 1;
    platform::SetResources(res::Resources());
    return platform::RunApplication(argc, argv);
}
