// What the shared data exchange (platform/ui/ddx.cpp) asks of each platform's controls:
// ControlTextBytes and ControlInt32 are defined by each platform (ui/ddx.cpp); ParseInt32
// is shared, defined here.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/wnd.h"

namespace platform::detail {

// The control's text as code page 932 bytes; nullopt when a character has none.
std::optional<std::string> ControlTextBytes(const CWnd& control);
// The control's text as a signed 32-bit decimal (ParseInt32), nullopt when it is not one.
std::optional<int> ControlInt32(const CWnd& control);

// An optional sign and decimal digits that fit a signed 32-bit value; nothing else.
template <class Char>
bool ParseInt32(std::basic_string_view<Char> text, int& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) {
        negative = text[i] == Char('-');
        ++i;
    }
    if (i == text.size())
        return false;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const Char c = text[i];
        if (c < Char('0') || c > Char('9'))
            return false;
        magnitude = magnitude * 10 + (c - Char('0'));
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    const long long v = negative ? -magnitude : magnitude;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace platform::detail
