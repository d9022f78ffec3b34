// The byte forms of the exchange: int32 little-endian, and a line = text bytes + CR LF.
#pragma once

#include <cstdint>

#include "platform/archive.h"
#include "platform/cstring.h"

namespace protocol {

// The int32 in the 4 bytes at `p`, and its 4 bytes written to `out`.
std::int32_t DecodeInt32(const void* p);
void EncodeInt32(std::int32_t value, void* out);

void WriteInt32(CArchive& ar, std::int32_t value);
// Raises CArchiveException when the 4 bytes do not arrive.
std::int32_t ReadInt32(CArchive& ar);
void WriteLine(CArchive& ar, const CString& text);
// True when `text` can travel as one line: no NUL, CR or LF in it.
bool IsSendableLine(const CString& text);

}  // namespace protocol
