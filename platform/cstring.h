// CString: an 8-bit byte string in code page 932. Equality and ordering are byte for
// byte; nothing is converted, trimmed or folded. It may hold any byte, NUL included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/types.h"

class CString {
public:
    CString() = default;
    CString(const char* text);  // NOLINT: implicit, as literals are used as strings. Null is empty.
    CString(const char* bytes, int length);
    explicit CString(std::string bytes) : m_bytes(std::move(bytes)) {}
    explicit CString(std::string_view bytes) : m_bytes(bytes) {}

    int GetLength() const { return static_cast<int>(m_bytes.size()); }
    bool IsEmpty() const { return m_bytes.empty(); }
    void Empty() { m_bytes.clear(); }
    // Empties the string after overwriting every byte of its storage with zeros, spare
    // capacity included (a secret must not stay behind in it, nor in what it replaced).
    void Wipe();
    // Replaces the bytes, reusing the storage already held.
    void Assign(std::string_view bytes) { m_bytes.assign(bytes); }
    // The bytes followed by a terminating zero (the text stops at an embedded NUL for C callers).
    const char* GetString() const { return m_bytes.c_str(); }
    const std::string& bytes() const { return m_bytes; }
    std::string_view view() const { return m_bytes; }

    // <0, 0 or >0 as the bytes compare as unsigned values; 0 only for identical bytes.
    int Compare(const CString& other) const;

    // Loads string resource `id`; false (and an empty string) when it does not exist.
    BOOL LoadString(UINT id);

    CString& operator+=(const CString& other) {
        m_bytes += other.m_bytes;
        return *this;
    }
    CString& operator+=(const char* text);

    friend bool operator==(const CString& a, const CString& b) { return a.m_bytes == b.m_bytes; }
    friend bool operator==(const CString& a, const char* b) { return a.m_bytes == (b ? b : ""); }
    friend CString operator+(CString a, const CString& b) { return a += b; }
    friend CString operator+(CString a, const char* b) { return a += b; }
    friend CString operator+(const char* a, const CString& b) { return CString(a) += b; }

private:
    std::string m_bytes;
};

namespace platform {

// Overwrites `size` bytes at `data` with zeros; never left out as a dead store.
void WipeBytes(void* data, std::size_t size);

// Copies `text` into `buffer` of `size` bytes (size >= 1) as a zero-terminated string.
// A text that does not fit is cut at size-1 bytes or one byte earlier, so a double-byte
// character of code page 932 is never split. Returns the number of bytes copied.
std::size_t CopyCp932Text(char* buffer, std::size_t size, std::string_view text);

// True when `byte` starts a double-byte character in code page 932.
constexpr bool IsCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace platform
