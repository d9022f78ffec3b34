// Icons of the resources on Win32: the executable's own icon resource of the same ID (made by
// windres from the same .ico), loaded shared at the system's icon size. Qt loads the .ico from
// its resources instead (platform/qt/ui/resources.cpp); the dialog manager measures dialog
// units itself, so nothing else of the table needs a Win32 form.
#include "platform/ui/resources.h"

#include "platform/win32/ui/internal.h"

namespace platform {

HICON LoadIconResource(UINT id) {
    if (!FindIconResource(id))
        return nullptr;
    // LR_SHARED: one handle per icon for the life of the process, never destroyed.
    return static_cast<HICON>(::LoadImageW(ui::ResourceModule(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                           0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

}  // namespace platform
