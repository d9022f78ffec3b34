// MSAA probe of the window tests (msaa_probe.h), over oleacc.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "msaa_probe.h"

#include <windows.h>
// clang-format off
#include <oleacc.h>
// clang-format on

namespace win32_test {

// CoInitialize returns S_FALSE, also a success, when the thread already has COM; that call too
// must be matched by a CoUninitialize. A failed one must not be, so m_ok decides what the
// destructor does.
ComScope::ComScope() : m_ok(SUCCEEDED(::CoInitialize(nullptr))) {}

ComScope::~ComScope() {
    if (m_ok)
        ::CoUninitialize();
}

// Needs COM initialized on the calling thread, as a live ComScope provides.
MsaaObject ProbeClient(HWND__* hwnd) {
    MsaaObject out;
    IAccessible* acc = nullptr;
    // __uuidof, not IID_IAccessible: MinGW's import library resolves that name to a thunk.
    const HRESULT hr =
        ::AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                     reinterpret_cast<void**>(&acc));
    if (FAILED(hr) || !acc) {
        out.error = hr;
        return out;
    }
    out.found = true;
    VARIANT self;
    ::VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    // An object without a name answers S_FALSE and a null string, so both are tested.
    if (acc->get_accName(self, &name) == S_OK && name) {
        out.hasName = true;
        // A BSTR carries its own length, so the copy does not depend on a terminator.
        out.name.assign(name, ::SysStringLen(name));
    }
    ::SysFreeString(name);
    VARIANT role;
    ::VariantInit(&role);
    if (acc->get_accRole(self, &role) == S_OK && role.vt == VT_I4)
        out.role = role.lVal;
    ::VariantClear(&role);
    acc->get_accChildCount(&out.children);
    acc->Release();
    return out;
}

std::string Utf8(const std::wstring& text) {
    // With an explicit length no terminator is counted, so n is exactly the byte count; empty text
    // gives 0 and an empty result.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

}  // namespace win32_test
