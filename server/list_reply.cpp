#include "list_reply.h"

#include <algorithm>
#include <cstring>

#include "storage.h"
#include "wire.h"

namespace tavrel::server {

namespace {

constexpr std::size_t kCountBytes = 4;

void PutRecord(std::string& out, const StoredAccount& a) {
    PutLine(out, a.user_id);
    PutLine(out, a.placeholder);
    PutLine(out, a.user_name);
    PutInt32(out, a.shared);
}

std::size_t RecordSize(const StoredAccount& a) {
    return a.user_id.size() + a.placeholder.size() + a.user_name.size() + 3 * 2 + 4;
}

void PutCount(std::string& bytes, std::size_t count) {
    std::string n;
    PutInt32(n, static_cast<std::int32_t>(count));
    std::memcpy(bytes.data(), n.data(), kCountBytes);
}

}  // namespace

std::string EncodeListRecord(const StoredAccount& account) {
    std::string out;
    out.reserve(RecordSize(account));
    PutRecord(out, account);
    return out;
}

bool ListReply::Before(std::string_view a, std::string_view b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}

std::shared_ptr<const ListReply> ListReply::FromSorted(const std::vector<StoredAccount>& accounts) {
    auto reply = std::make_shared<ListReply>();
    std::size_t total = kCountBytes;
    for (const auto& a : accounts)
        total += RecordSize(a);
    reply->bytes_.reserve(total);
    reply->bytes_.assign(kCountBytes, '\0');
    reply->starts_.reserve(accounts.size());
    for (const auto& a : accounts) {
        reply->starts_.push_back(reply->bytes_.size());
        PutRecord(reply->bytes_, a);
    }
    PutCount(reply->bytes_, accounts.size());
    return reply;
}

std::string_view ListReply::UserIdAt(std::size_t i) const {
    // A user ID holds no CR (a text that does is never stored), so its line ends at the first.
    const char* p = bytes_.data() + starts_[i];
    const void* cr = std::memchr(p, '\r', bytes_.size() - starts_[i]);
    return std::string_view(p, static_cast<std::size_t>(static_cast<const char*>(cr) - p));
}

std::size_t ListReply::LowerBound(std::string_view user_id) const {
    std::size_t lo = 0, hi = starts_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (Before(UserIdAt(mid), user_id))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::shared_ptr<const ListReply> ListReply::Splice(std::size_t first, std::size_t last,
                                                   std::string_view record) const {
    auto reply = std::make_shared<ListReply>();
    const std::size_t cut_from = first < starts_.size() ? starts_[first] : bytes_.size();
    const std::size_t cut_to = last < starts_.size() ? starts_[last] : bytes_.size();
    const std::size_t removed = cut_to - cut_from;
    reply->bytes_.reserve(bytes_.size() - removed + record.size());
    reply->bytes_.append(bytes_, 0, cut_from);
    reply->bytes_.append(record);
    reply->bytes_.append(bytes_, cut_to, std::string::npos);

    const std::size_t kept = starts_.size() - (last - first);
    const bool inserted = !record.empty();
    reply->starts_.reserve(kept + (inserted ? 1 : 0));
    reply->starts_.assign(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(first));
    if (inserted)
        reply->starts_.push_back(cut_from);
    for (std::size_t i = last; i < starts_.size(); ++i)
        reply->starts_.push_back(starts_[i] - removed + record.size());
    PutCount(reply->bytes_, reply->starts_.size());
    return reply;
}

std::shared_ptr<const ListReply> ListReply::WithAccount(const StoredAccount& account) const {
    const std::size_t at = LowerBound(account.user_id);
    const bool replaces = at < starts_.size() && UserIdAt(at) == account.user_id;
    return Splice(at, replaces ? at + 1 : at, EncodeListRecord(account));
}

std::shared_ptr<const ListReply> ListReply::Without(std::string_view user_id) const {
    const std::size_t at = LowerBound(user_id);
    const bool found = at < starts_.size() && UserIdAt(at) == user_id;
    return Splice(at, found ? at + 1 : at, {});
}

}  // namespace tavrel::server
