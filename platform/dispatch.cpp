#include "platform/dispatch.h"

#include <exception>
#include <new>

#include "platform/exception.h"
#include "platform/msgbox.h"
#include "platform_texts.h"

namespace platform {

bool Guarded(const std::function<void()>& handler) noexcept {
    // Reporting may itself fail (no memory for a box): then the failure is dropped, since
    // nothing may leave a handler into the event loop.
    try {
        try {
            handler();
            return true;
        } catch (const CUserException&) {
            // Already reported by whoever raised it.
        } catch (const CException& e) {
            AfxMessageBox(e.Describe());
        } catch (const std::bad_alloc&) {
            AfxMessageBox(CString(text::kOutOfMemory));
        } catch (...) {
            AfxMessageBox(CString(text::kUnexpectedError));
        }
    } catch (...) {
    }
    return false;
}

}  // namespace platform
