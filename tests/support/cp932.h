// Test helper: the code page 932 bytes of a UTF-8 literal, so expectations are written
// as readable text but compared byte for byte.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/codec.h"

namespace testing_support {

inline std::string Sjis(const char* utf8) {
    auto bytes = platform::codec::FromUtf8(utf8);
    if (!bytes)
        throw std::invalid_argument("no code page 932 form");
    return *bytes;
}

}  // namespace testing_support
