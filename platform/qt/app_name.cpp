// The application's name on POSIX: the executable's file name from /proc/self/exe.
// Win32 asks GetModuleFileNameW instead.
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/msgbox.h"

CString AfxGetAppName() {
    static const CString name = [] {
        char path[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        std::string file = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "TavrelAdmin";
        if (auto slash = file.rfind('/'); slash != std::string::npos)
            file.erase(0, slash + 1);
        if (auto dot = file.rfind('.'); dot != std::string::npos && dot > 0)
            file.erase(dot);
        return CString(file);
    }();
    return name;
}
