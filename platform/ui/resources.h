// The program's resources: dialog templates, string table, icons and the version block,
// registered once at start (and by tests) with SetResources.
#pragma once

#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/gdi.h"

namespace platform {

struct StringResource {
    UINT id;
    const char* text;  // UTF-8; CString::LoadString gives it in code page 932
};

struct IconResource {
    UINT id;
    const char* path;  // the .ico in the Qt resources (":/res/..."); Win32 loads the icon
                       // resource `id` of the executable instead
};

// The version information block.
struct VersionResource {
    struct FixedInfo {
        WORD fileVersion[4];  // 1.0.0.1 = {1, 0, 0, 1}
        WORD productVersion[4];
        DWORD fileFlagsMask;
        DWORD fileFlags;
        DWORD fileOS;    // 4 = 32-bit Windows
        DWORD fileType;  // 1 = application
        DWORD fileSubtype;
    } fixed;
    const char* blockKey;      // string table key: language and code page, "041104b0"
    WORD translationLanguage;  // 0x0411
    WORD translationCodePage;  // 1200
    struct Field {
        const char* name;   // "FileDescription", ...
        const char* value;  // UTF-8
    };
    std::vector<Field> strings;  // in block order
    // The value of `name`, nullptr when absent.
    const char* Find(const char* name) const;
};

struct ResourceTable {
    std::vector<DialogTemplate> dialogs;
    std::vector<StringResource> strings;
    std::vector<IconResource> icons;
    const VersionResource* version = nullptr;
};

// Registers `table` (kept by reference: it must outlive its use); replaces the previous.
void SetResources(const ResourceTable& table);
// Forgets the registered table (tests).
void ClearResources();
// nullptr when absent.
const DialogTemplate* FindDialogTemplate(UINT id);
const char* FindStringResource(UINT id);
const VersionResource* FindVersionResource();
// The icon entry of resource `id`, nullptr when absent.
const IconResource* FindIconResource(UINT id);
// The icon of resource `id` (both sizes), or nullptr when absent; the handle is shared and
// stays valid for the life of the process.
HICON LoadIconResource(UINT id);

}  // namespace platform
