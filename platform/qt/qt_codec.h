// Qt implementation: the screen codec (platform/codec.h) for QString, the Qt windows' text.
#pragma once

#include <QString>

#include "platform/codec.h"

namespace platform::codec {

// As ToScreen / FromScreen.
QString ToQString(std::string_view cp932);
std::optional<std::string> FromQString(const QString& text);

}  // namespace platform::codec
