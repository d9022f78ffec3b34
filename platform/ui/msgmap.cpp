/*
 * Finds a message's handler by walking static tables from the object's most derived class to the
 * root, whose table is empty and has no base, so an unmatched search ends in nullptr.
 */
#include "platform/ui/msgmap.h"

using platform::ui::MessageKind;
using platform::ui::MessageMap;
using platform::ui::MessageMapEntry;

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{MessageKind::End, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const MessageMapEntry* CCmdTarget::FindMessageEntry(MessageKind kind, UINT id) const {
    for (const MessageMap* map = GetMessageMap(); map;
         map = map->baseMap ? map->baseMap() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->kind != MessageKind::End; ++e) {
            // The id counts only for commands; other kinds match by kind alone.
            if (e->kind == kind && (kind != MessageKind::Command || e->id == id))
                return e;
        }
    }
    return nullptr;
}
