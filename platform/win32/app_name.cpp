// The application's name on Win32: the executable's file name from GetModuleFileNameW.
// Qt/POSIX reads /proc/self/exe instead.
#include "platform/codec.h"
#include "platform/msgbox.h"

// After the platform's headers (see win32_api.h).
#include "platform/win32/win32_api.h"

CString AfxGetAppName() {
    static const CString name = [] {
        std::u16string path(MAX_PATH, u'\0');
        for (;;) {
            const W32DWORD n =
                ::GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                     static_cast<W32DWORD>(path.size()));
            if (n == 0) {
                path = u"TavrelAdmin";
                break;
            }
            if (n < path.size()) {
                path.resize(n);
                break;
            }
            path.resize(path.size() * 2);  // cut short: a longer path
        }
        if (auto slash = path.find_last_of(u"\\/"); slash != std::u16string::npos)
            path.erase(0, slash + 1);
        if (auto dot = path.rfind(u'.'); dot != std::u16string::npos && dot > 0)
            path.erase(dot);
        // A name code page 932 cannot hold keeps the program's own name.
        return CString(platform::codec::FromScreen(path).value_or("TavrelAdmin"));
    }();
    return name;
}
