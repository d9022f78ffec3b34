#include "platform/cstring.h"

#include <cstring>

CString::CString(const char* text) : m_bytes(text ? text : "") {}

CString::CString(const char* bytes, int length)
    : m_bytes(bytes && length > 0 ? std::string(bytes, static_cast<std::size_t>(length))
                                  : std::string()) {}

int CString::Compare(const CString& other) const {
    // std::string compares char_traits<char>, which orders as unsigned char.
    int r = m_bytes.compare(other.m_bytes);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

CString& CString::operator+=(const char* text) {
    if (text)
        m_bytes += text;
    return *this;
}

void CString::Wipe() {
    m_bytes.resize(m_bytes.capacity());
    platform::WipeBytes(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

namespace platform {

void WipeBytes(void* data, std::size_t size) {
    volatile char* p = static_cast<char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

std::size_t CopyCp932Text(char* buffer, std::size_t size, std::string_view text) {
    if (size == 0)
        return 0;
    std::size_t limit = size - 1;
    std::size_t n = 0;
    if (text.size() <= limit) {
        n = text.size();  // fits whole: nothing to cut
    }
    // Walk characters so a cut never falls between a lead byte and its trail byte.
    while (n < text.size()) {
        std::size_t width = IsCp932LeadByte(static_cast<unsigned char>(text[n])) ? 2 : 1;
        if (n + width > text.size())
            width = 1;  // a lone lead byte at the end
        if (n + width > limit)
            break;
        n += width;
    }
    if (n > 0)  // an empty view may have no data at all
        std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

}  // namespace platform
