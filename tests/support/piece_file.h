// A stream over bytes in memory that hands them out at most `step` bytes per read, as a
// socket might; for exercising readers without a connection.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/archive.h"

namespace testing_support {

class PieceFile : public CFile {
public:
    PieceFile(std::string_view bytes, std::size_t step) : m_bytes(bytes), m_step(step) {}
    UINT Read(void* buffer, UINT count) override {
        const std::size_t n = std::min<std::size_t>({count, m_step, m_bytes.size()});
        std::memcpy(buffer, m_bytes.data(), n);
        m_bytes.remove_prefix(n);
        return static_cast<UINT>(n);
    }
    void Write(const void*, UINT) override {}

private:
    std::string_view m_bytes;
    std::size_t m_step;
};

}  // namespace testing_support
