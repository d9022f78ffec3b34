// The registered resource table, the same on every platform: what each platform builds
// from it (windows, icons) lives in platform/<p>/ui/resources.cpp.
#include "platform/ui/resources.h"

#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "platform/codec.h"

namespace platform {
namespace {

// Looks up dialogs, strings, icons and version data in one registered table, and holds the
// rounding arithmetic that turns dialog units into pixels. The Find functions share this borrowed
// pointer, so SetResources has to come first; before it, and after ClearResources, they return
// nullptr. Template and icon results point into the table's own vectors, so changing those vectors
// can leave a result dangling.
const ResourceTable* g_table = nullptr;

}  // namespace

void SetResources(const ResourceTable& table) {
    g_table = &table;
}

void ClearResources() {
    g_table = nullptr;
}

const DialogTemplate* FindDialogTemplate(UINT id) {
    if (!g_table)
        return nullptr;
    // Linear scan in table order: with duplicate IDs the first entry wins.
    for (const DialogTemplate& t : g_table->dialogs)
        if (t.id == id)
            return &t;
    return nullptr;
}

const char* FindStringResource(UINT id) {
    if (!g_table)
        return nullptr;
    for (const StringResource& s : g_table->strings)
        if (s.id == id)
            return s.text;
    return nullptr;
}

const VersionResource* FindVersionResource() {
    return g_table ? g_table->version : nullptr;
}

const IconResource* FindIconResource(UINT id) {
    if (!g_table)
        return nullptr;
    for (const IconResource& r : g_table->icons)
        if (r.id == id)
            return &r;
    return nullptr;
}

const char* VersionResource::Find(const char* name) const {
    for (const Field& f : strings)
        if (std::strcmp(f.name, name) == 0)
            return f.value;
    return nullptr;
}

int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    long long p = static_cast<long long>(a) * b;
    bool negative = (p < 0) != (c < 0);
    unsigned long long up = p < 0 ? static_cast<unsigned long long>(-p) : p;
    unsigned long long uc = c < 0 ? static_cast<unsigned long long>(-static_cast<long long>(c))
                                  : static_cast<unsigned long long>(c);
    // Adding half the divisor rounds to nearest, halves away from zero since the sign is put back
    // afterwards. For x = 7 and baseX = 6, (42 + 2) / 4 gives 11, and x = -7 gives -11.
    unsigned long long q = (up + uc / 2) / uc;
    if (q > static_cast<unsigned long long>(INT_MAX))
        return -1;
    return negative ? -static_cast<int>(q) : static_cast<int>(q);
}

int DialogUnits::ToPixelsX(int x) const {
    return MulDiv(x, baseX, 4);
}
int DialogUnits::ToPixelsY(int y) const {
    return MulDiv(y, baseY, 8);
}

}  // namespace platform

BOOL CString::LoadString(UINT id) {
    // Emptied before the lookup, so an unknown ID or text that cannot be converted leaves an empty
    // string, not the old contents.
    Empty();
    const char* text = platform::FindStringResource(id);
    if (!text)
        return FALSE;
    std::optional<std::string> bytes = platform::codec::FromUtf8(text);
    if (!bytes)
        return FALSE;
    *this = CString(std::move(*bytes));
    return TRUE;
}
