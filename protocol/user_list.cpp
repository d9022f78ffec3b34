#include "protocol/user_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/archive.h"
#include "platform/exception.h"
#include "platform/memory.h"
#include "protocol/wire.h"

CUserArray UserList;

ListBounds& ListReplyBounds() {
    static ListBounds bounds;
    return bounds;
}

namespace {

constexpr std::size_t kBlockSize = platform::kLargeBlockSize;  // one huge page
// Unused bytes at the end of every block, so the line-end search may read a whole
// 64-byte window past the last received byte.
constexpr std::size_t kSlack = 64;
// Bytes asked of the stream at a time: large enough to cost few calls, small enough to
// be searched while still in the cache.
constexpr std::size_t kReadChunk = 256u << 10;
// Bytes searched for line ends at a time: the list of their line ends stays in the cache,
// and only as much of it is written as one window has line ends (16 KiB for 64 KiB of
// ordinary records, where a whole read's list wrote 64 KiB).
constexpr std::size_t kScanWindow = 64u << 10;
// Records received before their mean size is taken for the rest of a list.
constexpr int kMeanAfter = 1024;
// A block with less room than this left is not read into.
constexpr std::size_t kMinRoom = 16u << 10;
constexpr std::size_t kFlagSize = 4;
constexpr std::size_t npos = static_cast<std::size_t>(-1);
constexpr std::size_t kSeparators = 3 * 2 + kFlagSize;  // three CR LF and the flag
constexpr int kLengthBits = 21;
constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << kLengthBits) - 1;
constexpr int kShortBits = 10;
constexpr std::uint32_t kShortMask = (std::uint32_t{1} << kShortBits) - 1;
static_assert(CUserArray::kShortField == kShortMask + 1);
// An index entry's lengths when they are kept in the long entries (three short lengths
// never leave the top two bits set).
constexpr std::uint32_t kLongLengths = ~std::uint32_t{0};
// The records' address space: slots of 2 MiB, as many as 32 bits address.
constexpr std::size_t kMaxSlots = (std::size_t{1} << 32) / kBlockSize;

std::uint64_t PackLengths(std::size_t id, std::size_t pw, std::size_t name) {
    return std::uint64_t{id} | (std::uint64_t{pw} << kLengthBits) |
           (std::uint64_t{name} << (2 * kLengthBits));
}

// The line ends among the 64 bytes at `p`: bit i is set when p[i] is an LF that follows a
// CR (p[-1] for bit 0, when `crBefore`). All 64 bytes must be readable.
std::uint64_t LineEnds(const char* p, bool crBefore) {
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
#if defined(__SSE2__)
    const __m128i vlf = _mm_set1_epi8('\n');
    const __m128i vcr = _mm_set1_epi8('\r');
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        lf |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vlf)))}
              << (16 * i);
        cr |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vcr)))}
              << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) {
        lf |= std::uint64_t{p[i] == '\n'} << i;
        cr |= std::uint64_t{p[i] == '\r'} << i;
    }
#endif
    return lf & ((cr << 1) | std::uint64_t{crBefore});
}

}  // namespace

CUserArray::Block::Block(std::size_t size, bool hugePages) : m_size(size) {
    m_data = static_cast<char*>(platform::AllocateLargeBlock(
        size, hugePages ? platform::Pages::Huge : platform::Pages::Small));
    if (!m_data)
        throw std::bad_alloc();
}

CUserArray::Block::~Block() {
    platform::FreeLargeBlock(m_data, m_size);
}

void CUserArray::RemoveAll() {
    // Spares the last fill did not take go back to the system; this list's blocks are
    // kept for the fill that usually follows, so it writes into memory that is already
    // there instead of waiting for the system to clear fresh pages.
    FreeExtra();
    m_count = 0;
    ++m_generation;
    m_slots.clear();
    std::vector<LongEntry>().swap(m_long);
    for (std::vector<Block>* blocks : {&m_index, &m_blocks}) {
        for (Block& b : *blocks)
            m_spare.push_back(std::move(b));
        blocks->clear();
    }
    m_free = nullptr;
    m_left = 0;
}

void CUserArray::FreeExtra() {
    std::vector<Block>().swap(m_spare);
}

CUserArray::Block CUserArray::TakeBlock(std::size_t size, bool hugePages) {
    for (std::size_t i = m_spare.size(); i-- > 0;) {
        if (m_spare[i].size() >= size) {
            Block b = std::move(m_spare[i]);
            m_spare[i] = std::move(m_spare.back());
            m_spare.pop_back();
            return b;
        }
    }
    // Blocks are whole multiples of the huge page size.
    return Block((size + kBlockSize - 1) / kBlockSize * kBlockSize, hugePages);
}

void CUserArray::Reserve(std::size_t keep, std::size_t size, bool fills) {
    if (m_left >= keep + size)
        return;
    Block block =
        TakeBlock(keep + size + kSlack, fills || m_slots.size() * kSlotSize >= kHugeAfter);
    const std::size_t first = m_slots.size();
    const std::size_t slots = block.size() / kSlotSize;
    if (slots > kMaxSlots - first)
        throw std::bad_alloc();  // past the records' 4 GiB
    m_blocks.reserve(m_blocks.size() + 1);
    const auto base = reinterpret_cast<std::uintptr_t>(block.data()) - first * kSlotSize;
    m_slots.insert(m_slots.end(), slots, base);
    if (keep > 0)
        std::memcpy(block.data(), m_free, keep);
    m_left = block.size() - kSlack;
    m_blocks.push_back(std::move(block));
    m_free = m_blocks.back().data();
}

CUserArray::Entry CUserArray::MakeEntry(std::size_t i, const char* p, std::size_t id,
                                        std::size_t pw, std::size_t name) {
    const auto at = static_cast<std::uint32_t>(
        LastBlockAt() + static_cast<std::size_t>(p - m_blocks.back().data()));
    if ((id | pw | name) < kShortField)
        return {at,
                static_cast<std::uint32_t>(id | (pw << kShortBits) | (name << (2 * kShortBits)))};
    m_long.push_back({i, PackLengths(id, pw, name)});
    return {at, kLongLengths};
}

void CUserArray::AddIndexChunk() {
    Block chunk = TakeBlock(kIndexChunk * sizeof(Entry),
                            m_index.size() * kIndexChunk * sizeof(Entry) >= kHugeAfter ||
                                (m_index.size() + 1) * kIndexChunk <= m_fillRecords);
    new (chunk.data()) Entry[kIndexChunk];  // begins the entries' lifetime; writes nothing
    m_index.push_back(std::move(chunk));
}

int CUserArray::Add(const UserRecord& record) {
    return Add(record.m_strUserId.view(), record.m_strPassword.view(), record.m_strUserName.view(),
               record.m_nShared);
}

int CUserArray::Add(std::string_view userId, std::string_view password, std::string_view userName,
                    int shared) {
    if (userId.size() > kMaxField || password.size() > kMaxField || userName.size() > kMaxField)
        AfxThrowInvalidArgException();
    // Room for the index entry and the bytes first, so nothing is stored if that throws.
    if (m_count == m_index.size() * kIndexChunk)
        AddIndexChunk();
    const std::size_t size = userId.size() + password.size() + userName.size() + kSeparators;
    Reserve(0, size);
    const Entry entry = MakeEntry(m_count, m_free, userId.size(), password.size(), userName.size());
    char* q = m_free;
    for (std::string_view s : {userId, password, userName}) {
        std::memcpy(q, s.data(), s.size());
        q += s.size();
        *q++ = '\r';
        *q++ = '\n';
    }
    protocol::EncodeInt32(shared, q);
    IndexEntry(m_count) = entry;
    ++m_count;
    ++m_generation;
    m_free += size;
    m_left -= size;
    return GetSize() - 1;
}

void CUserArray::ReceiveRecords(CArchive& in, int count, const ListBounds& bounds) {
    if (count > bounds.records)
        AfxThrowArchiveException(CArchiveException::replyTooLong);
    // However the fill ends, the spares it did not take are released.
    struct FillEnd {
        CUserArray* array;
        ~FillEnd() {
            array->FreeExtra();
            array->m_fillRecords = 0;
        }
    } fillEnd{this};
    m_fillRecords = m_count + static_cast<std::size_t>(std::max(count, 0));
    // The bytes the fill brings if the count is honest: at least the smallest record's
    // each, and once records have come, about their mean size each.
    const auto counted = static_cast<std::size_t>(std::max(count, 0));
    std::size_t expected = counted * kSeparators;
    WireScan scan;
    // Room for the line ends of one window: at most one per two bytes.
    const auto ends = std::make_unique_for_overwrite<std::uint32_t[]>(kScanWindow / 2 + 1);
    int taken = 0;
    std::size_t received = 0;  // bytes read by this fill
    const std::size_t longBefore = m_long.size();
    while (taken < count) {
        // What the byte bound leaves: a read never takes the fill past it.
        const std::size_t held = received + static_cast<std::size_t>(taken) * sizeof(Entry) +
                                 (m_long.size() - longBefore) * sizeof(LongEntry);
        if (held >= bounds.bytes)
            AfxThrowArchiveException(CArchiveException::replyTooLong);
        if (m_left - scan.pending < kMinRoom) {
            const std::size_t whole = received - scan.pending;  // the records' bytes so far
            const std::size_t block =
                (scan.pending + kReadChunk + kSlack + kBlockSize - 1) / kBlockSize * kBlockSize;
            Reserve(scan.pending, kReadChunk, expected >= whole + block);
        }
        const std::size_t room = std::min({m_left - scan.pending, kReadChunk, bounds.bytes - held});
        const UINT n = in.ReadSome(m_free + scan.pending, static_cast<UINT>(room));
        if (n == 0)
            AfxThrowArchiveException(CArchiveException::endOfFile);
        scan.pending += n;
        received += n;
        while (taken < count && scan.scanned < scan.pending) {
            const std::size_t size = std::min(scan.pending, scan.scanned + kScanWindow);
            taken += TakeRecords(scan, size, count - taken, ends.get());
        }
        if (taken >= kMeanAfter) {
            // A sixteenth below the mean, so records a little shorter than the first
            // still fill the blocks judged full.
            const std::size_t whole = received - scan.pending;
            const std::size_t mean = whole / static_cast<std::size_t>(taken);
            expected =
                std::max(counted * kSeparators,
                         whole + (counted - static_cast<std::size_t>(taken)) * (mean - mean / 16));
        }
    }
}

std::size_t CUserArray::FindLineEnds(const char* data, std::size_t from, std::size_t size,
                                     std::uint32_t* ends) {
    std::size_t n = 0;
    for (std::size_t w = from; w < size; w += 64) {
        std::uint64_t m = LineEnds(data + w, w > 0 && data[w - 1] == '\r');
        if (size - w < 64)
            m &= (std::uint64_t{1} << (size - w)) - 1;
        for (; m != 0; m &= m - 1)
            ends[n++] =
                static_cast<std::uint32_t>(w + static_cast<std::size_t>(__builtin_ctzll(m)));
    }
    return n;
}

int CUserArray::TakeRecords(WireScan& scan, std::size_t size, int limit, std::uint32_t* ends) {
    // Offsets are from m_free as it was on entry. First every line end among the bytes
    // not yet searched is listed, then the records are cut along them. A field's LF
    // must come after its first byte: an LF there follows the CR of the line before, or
    // of a flag, and is text.
    char* const data = m_free;
    const std::size_t pending = scan.pending;
    const std::size_t found = FindLineEnds(data, scan.scanned, size, ends);
    std::size_t k = 0;  // the next of `ends` to use
    // The first line end after `start`, or npos.
    auto after = [ends, found, &k](std::size_t start) {
        while (k < found && ends[k] <= start)
            ++k;
        return k < found ? std::size_t{ends[k++]} : npos;
    };
    std::size_t record = 0;  // where the current record starts
    std::size_t e0 = scan.lineEnd[0];
    std::size_t e1 = scan.lineEnd[1];
    std::size_t e2 = scan.lineEnd[2];
    int lines = scan.lines;
    const std::size_t first = m_count;
    std::size_t count = first;
    const std::size_t left = m_left;
    // Hands the records taken over to the array; may run more than once.
    auto settle = [this, data, left](std::size_t next, std::size_t n) {
        if (n != m_count)
            ++m_generation;
        m_count = n;
        m_free = data + next;
        m_left = left - next;
    };
    std::size_t start = 0;  // where the line being looked for starts
    bool tooLong = false;
    // Where `data` is in the records' address space; where entry `count` goes, once there
    // is room for it.
    const std::size_t dataAt =
        LastBlockAt() + static_cast<std::size_t>(data - m_blocks.back().data());
    std::size_t indexEnd = m_index.size() * kIndexChunk;
    Entry* slot = count < indexEnd ? &IndexEntry(count) : nullptr;
    while (count - first < static_cast<std::size_t>(limit)) {
        std::size_t at;
        if (lines == 0) {
            start = record;
            if ((at = after(start)) == npos || (tooLong = at - 1 - start > CArchive::kMaxLine))
                break;
            e0 = at - 1;
            lines = 1;
        }
        if (lines == 1) {
            start = e0 + 2;
            if ((at = after(start)) == npos || (tooLong = at - 1 - start > CArchive::kMaxLine))
                break;
            e1 = at - 1;
            lines = 2;
        }
        if (lines == 2) {
            start = e1 + 2;
            if ((at = after(start)) == npos || (tooLong = at - 1 - start > CArchive::kMaxLine))
                break;
            e2 = at - 1;
            lines = 3;
        }
        const std::size_t next = e2 + 2 + kFlagSize;
        if (next > size)
            break;
        const std::size_t id = e0 - record;
        const std::size_t pw = e1 - e0 - 2;
        const std::size_t name = e2 - e1 - 2;
        // So a failure to make room keeps the records taken.
        const bool longEntry = (id | pw | name) >= kShortField;  // kShortField: a power of 2
        if (count == indexEnd || longEntry)
            settle(record, count);
        if (count == indexEnd) {
            AddIndexChunk();
            indexEnd += kIndexChunk;
            slot = &IndexEntry(count);
        }
        Entry entry{
            static_cast<std::uint32_t>(dataAt + record),
            static_cast<std::uint32_t>(id | (pw << kShortBits) | (name << (2 * kShortBits)))};
        if (longEntry) {
            m_long.push_back({count, PackLengths(id, pw, name)});
            entry.lengths = kLongLengths;
        }
        *slot++ = entry;
        ++count;
        record = next;
        lines = 0;
    }
    const int taken = static_cast<int>(count - first);
    settle(record, count);
    scan = {pending - record, size - record, {e0 - record, e1 - record, e2 - record}, lines};
    // A line over the limit, or so long already that even a CR LF in the next bytes would
    // end it over the limit.
    if (tooLong || (taken < limit && lines < 3 && size - start > CArchive::kMaxLine + 1))
        AfxThrowArchiveException(CArchiveException::lineTooLong);
    return taken;
}

UserRecordView CUserArray::View(int index) const {
    if (index < 0 || index >= GetSize())
        AfxThrowInvalidArgException();
    const auto i = static_cast<std::size_t>(index);
    const Entry e = IndexEntry(i);
    std::size_t idLen, pwLen, nameLen;
    if (e.lengths != kLongLengths) {
        idLen = e.lengths & kShortMask;
        pwLen = (e.lengths >> kShortBits) & kShortMask;
        nameLen = e.lengths >> (2 * kShortBits);
    } else {
        const auto it =
            std::lower_bound(m_long.begin(), m_long.end(), i,
                             [](const LongEntry& l, std::size_t index) { return l.index < index; });
        idLen = static_cast<std::size_t>(it->lengths & kLengthMask);
        pwLen = static_cast<std::size_t>((it->lengths >> kLengthBits) & kLengthMask);
        nameLen = static_cast<std::size_t>(it->lengths >> (2 * kLengthBits));
    }
    const char* id = Address(e.at);
    const char* pw = id + idLen + 2;
    const char* name = pw + pwLen + 2;
    return {{id, idLen}, {pw, pwLen}, {name, nameLen}, protocol::DecodeInt32(name + nameLen + 2)};
}

UserRecord CUserArray::GetAt(int index) const {
    const UserRecordView v = View(index);
    UserRecord r;
    r.m_strUserId = CString(v.userId);
    r.m_strPassword = CString(v.password);
    r.m_strUserName = CString(v.userName);
    r.m_nShared = v.shared;
    return r;
}
