// The client's copy of the server's accounts.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/cstring.h"

// One account as the client holds it.
struct UserRecord {
    CString m_strUserId;
    CString m_strPassword;  // as the server sends it; never shown
    CString m_strUserName;
    int m_nShared = 0;  // 1 = shared; any other value = not shared
};

// A record's fields as views into the array; valid until the array next changes.
struct UserRecordView {
    std::string_view userId;
    std::string_view password;
    std::string_view userName;
    int shared = 0;
};

// An ordered array of records, each a copy of its own. An index outside 0..GetSize()-1
// raises CInvalidArgException and reads nothing. Records are packed into large blocks
// (their bytes and lengths, plus one pointer each), so a list of a million accounts
// costs little more than its bytes and appending never moves what is stored.
class CUserArray {
public:
    CUserArray() = default;
    CUserArray(const CUserArray&) = delete;
    CUserArray& operator=(const CUserArray&) = delete;

    int GetSize() const { return static_cast<int>(m_count); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_count == 0; }
    // Removes every record and releases their storage.
    void RemoveAll();
    // Appends a copy of `record`; returns its index.
    int Add(const UserRecord& record);
    // Appends a record made of these fields; returns its index.
    int Add(std::string_view userId, std::string_view password, std::string_view userName,
            int shared);
    // A copy of the record at `index`.
    UserRecord GetAt(int index) const;
    UserRecord operator[](int index) const { return GetAt(index); }
    // The record at `index` without copying it.
    UserRecordView View(int index) const;

private:
    // A block of memory mapped for records; huge pages where the system offers them,
    // so filling a large list does not fault in every 4 KiB page on its own.
    class Block {
    public:
        explicit Block(std::size_t size);
        Block(Block&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
            other.m_data = nullptr;
        }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        Block& operator=(Block&&) = delete;
        ~Block();
        char* data() const { return m_data; }

    private:
        char* m_data;
        std::size_t m_size;
    };

    char* Allocate(std::size_t size);

    std::vector<Block> m_blocks;
    char* m_free = nullptr;  // next free byte in the last block
    std::size_t m_left = 0;  // free bytes in the last block
    // Where each record starts (4 int32: three lengths and the flag, then the bytes), in
    // chunks of a fixed size, so the index never moves or copies as it grows.
    static constexpr std::size_t kIndexChunk = std::size_t{1} << 16;
    std::vector<std::unique_ptr<const char*[]>> m_index;
    std::size_t m_count = 0;
};

// The process-wide list, replaced only by CAdminSocket::RequestUserList.
extern CUserArray UserList;
