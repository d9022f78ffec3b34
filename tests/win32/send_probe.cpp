// Another program's look at a window, as the system's hang detection and other programs
// make it: SendMessageTimeout(WM_NULL) to the window given by its handle value.
//   send_probe.exe HANDLE TIMEOUT_MS
// Exits with 0 when the window answered within the time, 1 when it did not, 2 on bad use.
#include <cstdint>
#include <cstdlib>

#include "platform/win32/win32_api.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const auto value = static_cast<std::uintptr_t>(std::strtoull(argv[1], nullptr, 10));
    const auto timeoutMs = static_cast<UINT>(std::strtoul(argv[2], nullptr, 10));
    HWND window = reinterpret_cast<HWND>(value);
    if (!::IsWindow(window))
        return 2;
    DWORD_PTR result = 0;
    const LRESULT answered =
        ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result);
    return answered ? 0 : 1;
}
