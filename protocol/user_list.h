// The client's copy of the server's accounts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cstring.h"

class CArchive;

// The most one list reply may bring, far above any real server (a million accounts are
// about 60 MB): records, and bytes in the client's memory (the records as received plus
// their index: 8 bytes each, 16 more for a record with a field of CUserArray::kShortField
// bytes or more). A list beyond either ends with CArchiveException::replyTooLong.
struct ListBounds {
    int records = 1 << 24;
    std::size_t bytes = std::size_t{1} << 30;
};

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
// raises CInvalidArgException and reads nothing. Records are kept in large blocks in the
// form they travel in (three CR LF lines and a little-endian int32), so a list received
// from the server is stored where its bytes arrive, and appending never moves what is
// stored; each record adds 8 bytes of index (16 more for a record with a field of
// kShortField bytes or more). The records together take at most 4 GiB.
class CUserArray {
public:
    // The longest field a record can hold (the protocol's lines are shorter still).
    static constexpr std::size_t kMaxField = (std::size_t{1} << 21) - 1;
    // Records whose fields are all shorter than this have their lengths in their index entry.
    static constexpr std::size_t kShortField = 1024;

    CUserArray() = default;
    CUserArray(const CUserArray&) = delete;
    CUserArray& operator=(const CUserArray&) = delete;

    int GetSize() const { return static_cast<int>(m_count); }
    // Changes with every change of the records (RemoveAll, Add, ReceiveRecords), so that a
    // view built from them can tell that they are still what it shows.
    std::uint64_t Generation() const { return m_generation; }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_count == 0; }
    // Removes every record and releases their storage for reuse by the fill that follows
    // (ReceiveRecords or Add); what that fill leaves unused goes back to the system when
    // ReceiveRecords ends, at the next RemoveAll, or at FreeExtra.
    void RemoveAll();
    // Returns storage kept for reuse to the system.
    void FreeExtra();
    // Appends a copy of `record`; returns its index. A field longer than kMaxField raises
    // CInvalidArgException and appends nothing.
    int Add(const UserRecord& record);
    // Appends a record made of these fields; returns its index. As Add(record).
    int Add(std::string_view userId, std::string_view password, std::string_view userName,
            int shared);
    // Reads up to `count` records in their wire form from `in` and appends each once it
    // has arrived whole; nothing is reserved by the count. Raises CArchiveException when
    // the stream ends or fails first (records already whole stay) or a line is longer
    // than CArchive::kMaxLine. Raises replyTooLong, reading nothing, for a count above
    // bounds.records, and once this fill's bytes read plus its index pass bounds.bytes
    // (the records whole by then stay). Bytes after the last record may be read and are
    // ignored.
    void ReceiveRecords(CArchive& in, int count, const ListBounds& bounds = {});
    // A copy of the record at `index`.
    UserRecord GetAt(int index) const;
    UserRecord operator[](int index) const { return GetAt(index); }
    // The record at `index` without copying it.
    UserRecordView View(int index) const;

private:
    // A block of memory mapped for records or index; huge pages where asked for and the
    // system offers them, so filling a large list does not fault in every 4 KiB page on
    // its own.
    class Block {
    public:
        Block(std::size_t size, bool hugePages);
        Block(Block&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
            other.m_data = nullptr;
        }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        Block& operator=(Block&& other) noexcept {
            std::swap(m_data, other.m_data);
            std::swap(m_size, other.m_size);
            return *this;
        }
        ~Block();
        char* data() const { return m_data; }
        std::size_t size() const { return m_size; }

    private:
        char* m_data;
        std::size_t m_size;
    };

    // Where a record starts (see Address) and its three field lengths, 10 bits each, or
    // kLongLengths: then its lengths are in m_long.
    struct Entry {
        std::uint32_t at;
        std::uint32_t lengths;
    };
    // The field lengths of a record with a long field, 21 bits each.
    struct LongEntry {
        std::uint64_t index;
        std::uint64_t lengths;
    };

    // Progress through the partly received record that starts at m_free.
    struct WireScan {
        std::size_t pending = 0;      // bytes received at m_free, not yet part of a record
        std::size_t scanned = 0;      // of them, searched for line ends already
        std::size_t lineEnd[3] = {};  // where each line found ends (its CR)
        int lines = 0;
    };

    // A block of at least `size` bytes: a spare if one is large enough, else a new one,
    // with huge pages when `hugePages`.
    Block TakeBlock(std::size_t size, bool hugePages);
    // Makes room for at least `size` bytes after the first `keep` free bytes, moving
    // those to a new block when the last one has too little left; a new block has huge
    // pages when `fills` (it will be filled whole) or the blocks before it hold kHugeAfter.
    void Reserve(std::size_t keep, std::size_t size, bool fills = false);
    // Appends the records that lie whole in the first `size` pending bytes, at most
    // `limit`; `ends` has room for the line ends of the bytes among them not yet searched.
    int TakeRecords(WireScan& scan, std::size_t size, int limit, std::uint32_t* ends);
    // Lists the offsets of the LF of every CR LF in data[from, size); returns how many.
    static std::size_t FindLineEnds(const char* data, std::size_t from, std::size_t size,
                                    std::uint32_t* ends);
    void AddIndexChunk();
    Entry& IndexEntry(std::size_t i) const {
        return std::launder(
            reinterpret_cast<Entry*>(m_index[i / kIndexChunk].data()))[i % kIndexChunk];
    }
    // The entry of the record at `p` in the last block, whose lengths are `id`, `pw`
    // and `name`; a record with a long field also gets its entry in m_long as record `i`.
    Entry MakeEntry(std::size_t i, const char* p, std::size_t id, std::size_t pw, std::size_t name);
    // Where the last block starts in the records' address space.
    std::size_t LastBlockAt() const {
        return (m_slots.size() - m_blocks.back().size() / kSlotSize) * kSlotSize;
    }
    // Where the bytes at `at` of the records' address space are.
    const char* Address(std::uint32_t at) const {
        return reinterpret_cast<const char*>(m_slots[at / kSlotSize] + at);
    }

    std::vector<Block> m_blocks;
    // The records' blocks laid end to end in an address space of 4 GiB, in slots of
    // kSlotSize: a slot's value plus an address in it is where that byte is.
    static constexpr std::size_t kSlotSize = std::size_t{2} << 20;
    std::vector<std::uintptr_t> m_slots;
    std::vector<LongEntry> m_long;  // in index order
    char* m_free = nullptr;         // next free byte in the last block
    std::size_t m_left = 0;         // free bytes in the last block
    // The index in blocks of a fixed size, so it never moves or copies as it grows.
    static constexpr std::size_t kIndexChunk = (std::size_t{2} << 20) / sizeof(Entry);
    // Blocks of one kind (records, index) ask for huge pages once those before them hold
    // this much, or when a list being received will fill them whole (the count says so for
    // the index; for the records, the count times the records' size so far): a partly
    // filled huge page so wastes less than an eighth of what is held, and a small list
    // faults in only the small pages it fills. A count that lies wastes at most one partly
    // filled huge page of each kind.
    static constexpr std::size_t kHugeAfter = std::size_t{16} << 20;
    std::size_t m_fillRecords = 0;  // the records held at the end of a fill, as its count says
    std::vector<Block> m_index;
    std::vector<Block> m_spare;  // storage of removed records, kept for the next fill
    std::size_t m_count = 0;
    std::uint64_t m_generation = 0;
};

// The process-wide list, replaced only by CAdminSocket::RequestUserList.
extern CUserArray UserList;

// The bounds CAdminSocket::RequestUserList reads a list within (tests lower them).
ListBounds& ListReplyBounds();
