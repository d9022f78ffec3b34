// Whether text is plain ASCII: the common case, which the codecs copy unconverted. Shared:
// defined here, for both platforms' codecs.
#pragma once

#include <string_view>

namespace platform::detail {

inline bool IsAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

inline bool IsAscii(std::u16string_view text) {
    for (char16_t c : text)
        if (c >= 0x80)
            return false;
    return true;
}

}  // namespace platform::detail
