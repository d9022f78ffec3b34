/*
 * Int32 values pass between host form and archive bytes through one pair of shift-based codecs, so
 * the result does not depend on the host's byte order; lines are only written here.
 */
#include "protocol/wire.h"

namespace protocol {

std::int32_t DecodeInt32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    // The top byte is widened before its shift, since 0x80 << 24 does not fit a signed int.
    const std::uint32_t u =
        b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return static_cast<std::int32_t>(u);
}

void EncodeInt32(std::int32_t value, void* out) {
    const auto u = static_cast<std::uint32_t>(value);
    auto* b = static_cast<unsigned char*>(out);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(u >> (8 * i));
}

void WriteInt32(CArchive& ar, std::int32_t value) {
    unsigned char b[4];
    EncodeInt32(value, b);
    ar.Write(b, 4);
}

std::int32_t ReadInt32(CArchive& ar) {
    unsigned char b[4];
    ar.Read(b, 4);
    return DecodeInt32(b);
}

void WriteLine(CArchive& ar, const CString& text) {
    ar.Write(text.GetString(), static_cast<UINT>(text.GetLength()));
    ar.Write("\r\n", 2);
}

bool IsSendableLine(const CString& text) {
    // The length 3 is needed: taken as a C string, the set would end at its leading NUL and match
    // nothing.
    return text.view().find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

}  // namespace protocol
