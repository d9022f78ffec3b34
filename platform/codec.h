// The one place where code page 932 bytes meet Unicode screen text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace platform::codec {

// Decodes code page 932 bytes for display. Never fails: a byte sequence that is not valid
// code page 932 shows as U+FFFD and decoding goes on after it.
QString ToScreen(std::string_view cp932);

// Encodes screen text as code page 932 bytes; nullopt when some character has no code
// page 932 form (it is never replaced by '?').
std::optional<std::string> FromScreen(const QString& text);

}  // namespace platform::codec
