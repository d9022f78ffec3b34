#include "protocol/wire.h"

namespace protocol {

void WriteInt32(CArchive& ar, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16),
                                static_cast<unsigned char>(u >> 24)};
    ar.Write(b, 4);
}

std::int32_t ReadInt32(CArchive& ar) {
    unsigned char b[4];
    ar.Read(b, 4);
    const std::uint32_t u =
        b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return static_cast<std::int32_t>(u);
}

void WriteLine(CArchive& ar, const CString& text) {
    ar.Write(text.GetString(), static_cast<UINT>(text.GetLength()));
    ar.Write("\r\n", 2);
}

bool IsSendableLine(const CString& text) {
    return text.view().find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

}  // namespace protocol
