// The one place where code page 932 bytes meet Unicode screen text (UTF-16, as both
// platforms' windows hold it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::codec {

// Decodes code page 932 bytes for display. Never fails: a byte sequence that is not valid
// code page 932 shows as U+FFFD and decoding goes on after it.
std::u16string ToScreen(std::string_view cp932);

// Encodes screen text as code page 932 bytes; nullopt when some character has no code
// page 932 form (it is never replaced by '?').
std::optional<std::string> FromScreen(std::u16string_view text);

// UTF-8 text (resources, literals) as code page 932 bytes; nullopt when it is not valid
// UTF-8 or some character has no code page 932 form.
std::optional<std::string> FromUtf8(std::string_view utf8);

// UTF-8 and UTF-16 into each other; an invalid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform::codec
