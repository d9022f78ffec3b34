// What MSAA says of a window's client object (AccessibleObjectFromWindow, oleacc), for the
// window tests. Kept apart from the program's headers, whose DWORD is not the system's.
#pragma once

#include <string>

struct HWND__;

namespace win32_test {

struct MsaaObject {
    bool found = false;    // the window has an accessible object
    bool hasName = false;  // get_accName gave a name (S_OK)
    std::wstring name;
    long role = 0;      // get_accRole, 0 when it gave none
    long children = 0;  // get_accChildCount
    long error = 0;     // the HRESULT of AccessibleObjectFromWindow when it failed
};

// COM for the calling thread, for the life of the object.
class ComScope {
public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

MsaaObject ProbeClient(HWND__* hwnd);
// UTF-8 of a name, for the test's output.
std::string Utf8(const std::wstring& text);

}  // namespace win32_test
