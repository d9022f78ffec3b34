#include "protocol/user_list.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#include "platform/exception.h"

CUserArray UserList;

namespace {

constexpr std::size_t kBlockSize = 2u << 20;  // one huge page
constexpr std::size_t kHeader = 4 * sizeof(std::int32_t);

std::int32_t Field(const char* p, int i) {
    std::int32_t v;
    std::memcpy(&v, p + i * sizeof v, sizeof v);
    return v;
}

}  // namespace

CUserArray::Block::Block(std::size_t size) : m_size(size) {
    // Map one alignment's worth more and trim, so the block starts on a huge page.
    const std::size_t align = kBlockSize;
    const std::size_t span = size + align;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = (base + align - 1) & ~(std::uintptr_t{align} - 1);
    if (start > base)
        ::munmap(p, start - base);
    const std::uintptr_t end = start + size;
    if (base + span > end)
        ::munmap(reinterpret_cast<void*>(end), base + span - end);
    m_data = reinterpret_cast<char*>(start);
    ::madvise(m_data, size, MADV_HUGEPAGE);
}

CUserArray::Block::~Block() {
    if (m_data)
        ::munmap(m_data, m_size);
}

void CUserArray::RemoveAll() {
    std::vector<std::unique_ptr<const char*[]>>().swap(m_index);
    m_count = 0;
    std::vector<Block>().swap(m_blocks);
    m_free = nullptr;
    m_left = 0;
}

char* CUserArray::Allocate(std::size_t size) {
    if (size > m_left) {
        // Blocks are whole multiples of the huge page size.
        std::size_t blockSize = (size + kBlockSize - 1) / kBlockSize * kBlockSize;
        m_blocks.emplace_back(blockSize);
        m_free = m_blocks.back().data();
        m_left = blockSize;
    }
    char* p = m_free;
    m_free += size;
    m_left -= size;
    return p;
}

int CUserArray::Add(const UserRecord& record) {
    return Add(record.m_strUserId.view(), record.m_strPassword.view(), record.m_strUserName.view(),
               record.m_nShared);
}

int CUserArray::Add(std::string_view userId, std::string_view password, std::string_view userName,
                    int shared) {
    const std::int32_t header[4] = {static_cast<std::int32_t>(userId.size()),
                                    static_cast<std::int32_t>(password.size()),
                                    static_cast<std::int32_t>(userName.size()), shared};
    const std::size_t size = kHeader + userId.size() + password.size() + userName.size();
    // Room for the pointer first, so nothing is stored if that throws.
    if (m_count == m_index.size() * kIndexChunk)
        m_index.push_back(std::make_unique_for_overwrite<const char*[]>(kIndexChunk));
    char* p = Allocate(size);
    std::memcpy(p, header, kHeader);
    char* q = p + kHeader;
    for (std::string_view s : {userId, password, userName}) {
        std::memcpy(q, s.data(), s.size());
        q += s.size();
    }
    m_index[m_count / kIndexChunk][m_count % kIndexChunk] = p;
    ++m_count;
    return GetSize() - 1;
}

UserRecordView CUserArray::View(int index) const {
    if (index < 0 || index >= GetSize())
        AfxThrowInvalidArgException();
    const auto i = static_cast<std::size_t>(index);
    const char* p = m_index[i / kIndexChunk][i % kIndexChunk];
    const auto idLen = static_cast<std::size_t>(Field(p, 0));
    const auto pwLen = static_cast<std::size_t>(Field(p, 1));
    const auto nameLen = static_cast<std::size_t>(Field(p, 2));
    const char* bytes = p + kHeader;
    return {{bytes, idLen}, {bytes + idLen, pwLen}, {bytes + idLen + pwLen, nameLen}, Field(p, 3)};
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
