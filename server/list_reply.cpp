/*
 * Keeps the account list in encoded form, a record count followed by records in user ID order, cut
 * into pieces that several versions of the list can share. FromSorted builds a version from
 * scratch; WithAccount and Without locate the place with Find and pass it to Change, which
 * rebuilds the pieces around it and reuses the others in a new ListReply. Both ways of building
 * end with Seal, which derives the count, size and parts from the pieces, so pieces must not
 * change after it.
 */
#include "list_reply.h"

#include <algorithm>
#include <cstring>

#include "storage.h"
#include "wire.h"

namespace tavrel::server {

namespace {

// Pieces are made about kTarget bytes long; a change splits one that grows past kMax and
// joins one that shrinks under kMin with a neighbour, so a change never copies more than
// about kMax bytes and the pieces stay few.
constexpr std::size_t kTarget = 32 * 1024;
constexpr std::size_t kMax = 2 * kTarget;
constexpr std::size_t kMin = kTarget / 4;

void PutRecord(std::string& out, const StoredAccount& a) {
    PutLine(out, a.user_id);
    PutLine(out, a.placeholder);
    PutLine(out, a.user_name);
    PutInt32(out, a.shared);
}

// Must agree with PutRecord: three texts with a two-byte line end each, then a four-byte integer.
// Texts of 2, 1 and 3 bytes make 16.
std::size_t RecordSize(const StoredAccount& a) {
    return a.user_id.size() + a.placeholder.size() + a.user_name.size() + 3 * 2 + 4;
}

using Piece = ListReply::Piece;

// Builds one piece from runs of other pieces' records and single records.
class PieceBuilder {
public:
    explicit PieceBuilder(std::size_t bytes, std::size_t records) {
        piece_->bytes.reserve(bytes);
        piece_->starts.reserve(records);
    }
    // Records [first, last) of `from`.
    void Append(const Piece& from, std::size_t first, std::size_t last) {
        if (first >= last)
            return;
        const std::size_t begin = from.starts[first];
        const std::size_t end = last < from.starts.size() ? from.starts[last] : from.bytes.size();
        // May wrap below zero, which unsigned arithmetic undoes in the sum: with begin 100 and 40
        // bytes built so far, a start of 100 becomes 40.
        const auto shift = static_cast<std::uint32_t>(piece_->bytes.size() - begin);
        for (std::size_t i = first; i < last; ++i)
            piece_->starts.push_back(from.starts[i] + shift);
        piece_->bytes.append(from.bytes, begin, end - begin);
    }
    // An empty record stands for a removal and must not leave a start behind.
    void AppendRecord(std::string_view record) {
        if (record.empty())
            return;
        piece_->starts.push_back(static_cast<std::uint32_t>(piece_->bytes.size()));
        piece_->bytes.append(record);
    }
    std::shared_ptr<Piece> Take() { return std::move(piece_); }

private:
    std::shared_ptr<Piece> piece_ = std::make_shared<Piece>();
};

// An empty range gives 0 without reading starts[first], which may lie one past the last record.
std::size_t BytesOf(const Piece& p, std::size_t first, std::size_t last) {
    const std::size_t end = last < p.starts.size() ? p.starts[last] : p.bytes.size();
    return first < last ? end - p.starts[first] : 0;
}

}  // namespace

std::string EncodeListRecord(const StoredAccount& account) {
    std::string out;
    out.reserve(RecordSize(account));
    PutRecord(out, account);
    return out;
}

// Compares as unsigned bytes, and a prefix sorts first: "ab" comes before "abc".
bool ListReply::Before(std::string_view a, std::string_view b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}

std::string_view ListReply::Piece::UserIdAt(std::size_t i) const {
    // A user ID holds no CR (a text that does is never stored), so its line ends at the first.
    const char* p = bytes.data() + starts[i];
    const void* cr = std::memchr(p, '\r', bytes.size() - starts[i]);
    return std::string_view(p, static_cast<std::size_t>(static_cast<const char*>(cr) - p));
}

// The parts are views into count_ and into the pieces' bytes, so they hold only while this object
// stays in place. The view of count_ is taken before its bytes are filled in at the end.
void ListReply::Seal() {
    records_ = 0;
    byte_size_ = sizeof count_;
    parts_.clear();
    parts_.reserve(pieces_.size() + 1);
    parts_.emplace_back(count_, sizeof count_);
    for (const PiecePtr& p : pieces_) {
        records_ += p->starts.size();
        byte_size_ += p->bytes.size();
        parts_.emplace_back(p->bytes);
    }
    std::string n;
    PutInt32(n, static_cast<std::int32_t>(records_));
    std::memcpy(count_, n.data(), sizeof count_);
}

std::string ListReply::Joined() const {
    std::string out;
    out.reserve(byte_size_);
    for (std::string_view part : parts_)
        out.append(part);
    return out;
}

// The accounts must already be in the order of Before, without duplicate user IDs, because Find
// searches by halving. An empty list gives no pieces, just the count.
std::shared_ptr<const ListReply> ListReply::FromSorted(const std::vector<StoredAccount>& accounts) {
    auto reply = std::make_shared<ListReply>();
    reply->pieces_.reserve(accounts.size() / 256 + 1);
    for (std::size_t i = 0; i < accounts.size();) {
        std::size_t end = i, bytes = 0;
        // The record that reaches kTarget still goes in: with 100-byte records a piece gets 328 of
        // them, 32,800 bytes.
        while (end < accounts.size() && bytes < kTarget)
            bytes += RecordSize(accounts[end++]);
        auto piece = std::make_shared<Piece>();
        piece->bytes.reserve(bytes);
        piece->starts.reserve(end - i);
        for (; i < end; ++i) {
            piece->starts.push_back(static_cast<std::uint32_t>(piece->bytes.size()));
            PutRecord(piece->bytes, accounts[i]);
        }
        reply->pieces_.push_back(std::move(piece));
    }
    reply->Seal();
    return reply;
}

void ListReply::Find(std::string_view user_id, std::size_t& piece, std::size_t& at) const {
    // The last piece whose first user ID is not after `user_id` (the first piece if none).
    std::size_t lo = 0, hi = pieces_.size();
    // Ends with lo as the number of pieces that start at or before the user ID. With pieces
    // starting at "a", "h" and "p", "k" gives 2, hence piece 1. UserIdAt(0) needs every piece to
    // hold a record.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (Before(user_id, pieces_[mid]->UserIdAt(0)))
            hi = mid;
        else
            lo = mid + 1;
    }
    piece = lo == 0 ? 0 : lo - 1;
    at = 0;
    if (pieces_.empty())
        return;
    const Piece& p = *pieces_[piece];
    // Finds the first record not before the user ID. Among "b", "d" and "f", "d" gives 1, "e"
    // gives 2 and "z" gives 3, the place to append.
    std::size_t l = 0, h = p.starts.size();
    while (l < h) {
        const std::size_t mid = l + (h - l) / 2;
        if (Before(p.UserIdAt(mid), user_id))
            l = mid + 1;
        else
            h = mid;
    }
    at = l;
}

// Replaces records [first, last) of piece p with `record` in a new reply, leaving this one as it
// was. Equal bounds insert, an empty record removes.
std::shared_ptr<const ListReply> ListReply::Change(std::size_t p, std::size_t first,
                                                   std::size_t last,
                                                   std::string_view record) const {
    auto reply = std::make_shared<ListReply>();
    if (pieces_.empty()) {
        PieceBuilder b(record.size(), 1);
        b.AppendRecord(record);
        reply->pieces_.push_back(b.Take());
        reply->Seal();
        return reply;
    }
    const Piece& old = *pieces_[p];
    const std::size_t n = old.starts.size();
    std::size_t bytes = old.bytes.size() - BytesOf(old, first, last) + record.size();
    std::size_t records = n - (last - first) + (record.empty() ? 0 : 1);

    // A piece grown small takes in its smaller neighbour, when the two fit in one.
    std::size_t from = p, to = p + 1;  // pieces_[from, to) are replaced
    if (bytes < kMin && pieces_.size() > 1) {
        // SIZE_MAX marks a missing neighbour, so the one that exists wins. A piece down to 8,000
        // bytes between neighbours of 40,000 and 60,000 joins the left one, as 48,000 fits in
        // kMax; beside a lone neighbour of 60,000 it stays small.
        const std::size_t left = p > 0 ? pieces_[p - 1]->bytes.size() : SIZE_MAX;
        const std::size_t right = p + 1 < pieces_.size() ? pieces_[p + 1]->bytes.size() : SIZE_MAX;
        const std::size_t with = left <= right ? p - 1 : p + 1;
        if (bytes + pieces_[with]->bytes.size() <= kMax) {
            bytes += pieces_[with]->bytes.size();
            records += pieces_[with]->starts.size();
            from = std::min(from, with);
            to = std::max(to, with + 1);
        }
    }

    // The changed records in order, cut in two halves when they grew past kMax.
    std::vector<PiecePtr> made;
    auto build = [&](std::size_t piece_bytes, std::size_t piece_records, auto&& fill) {
        PieceBuilder b(piece_bytes, piece_records);
        fill(b);
        auto piece = b.Take();
        // Removing a piece's last record drops the piece, as Find reads the first record of those
        // it visits.
        if (!piece->starts.empty())
            made.push_back(std::move(piece));
    };
    auto whole = [&](PieceBuilder& b) {
        for (std::size_t q = from; q < to; ++q) {
            const Piece& src = *pieces_[q];
            if (q != p) {
                b.Append(src, 0, src.starts.size());
                continue;
            }
            b.Append(src, 0, first);
            b.AppendRecord(record);
            b.Append(src, last, src.starts.size());
        }
    };
    build(bytes, records, whole);
    // A single record larger than kMax cannot be cut and stays a piece of its own.
    if (!made.empty() && made.back()->bytes.size() > kMax && made.back()->starts.size() > 1) {
        const PiecePtr joined = std::move(made.back());
        made.pop_back();
        const std::size_t count = joined->starts.size();
        std::size_t half = 1;
        // Both halves keep at least one record. Records of 10,000, 50,000 and 10,000 bytes start
        // at 0, 10,000 and 60,000; the middle is 35,000, so half moves to 2 and the cut gives
        // 60,000 and 10,000.
        while (half < count - 1 && joined->starts[half] < joined->bytes.size() / 2)
            ++half;
        build(BytesOf(*joined, 0, half), half,
              [&](PieceBuilder& b) { b.Append(*joined, 0, half); });
        build(BytesOf(*joined, half, count), count - half,
              [&](PieceBuilder& b) { b.Append(*joined, half, count); });
    }

    // Only pointers are copied for the pieces outside [from, to); their bytes are shared with this
    // reply.
    reply->pieces_.reserve(pieces_.size() - (to - from) + made.size());
    reply->pieces_.insert(reply->pieces_.end(), pieces_.begin(),
                          pieces_.begin() + static_cast<std::ptrdiff_t>(from));
    reply->pieces_.insert(reply->pieces_.end(), made.begin(), made.end());
    reply->pieces_.insert(reply->pieces_.end(), pieces_.begin() + static_cast<std::ptrdiff_t>(to),
                          pieces_.end());
    reply->Seal();
    return reply;
}

std::shared_ptr<const ListReply> ListReply::WithAccount(const StoredAccount& account) const {
    std::size_t p = 0, at = 0;
    Find(account.user_id, p, at);
    // Find may return a place past the last record, so the bound is checked before the user ID is
    // read.
    const bool replaces = !pieces_.empty() && at < pieces_[p]->starts.size() &&
                          pieces_[p]->UserIdAt(at) == account.user_id;
    return Change(p, at, replaces ? at + 1 : at, EncodeListRecord(account));
}

std::shared_ptr<const ListReply> ListReply::Without(std::string_view user_id) const {
    std::size_t p = 0, at = 0;
    Find(user_id, p, at);
    const bool found =
        !pieces_.empty() && at < pieces_[p]->starts.size() && pieces_[p]->UserIdAt(at) == user_id;
    // An unknown user ID gives back this same object, which must therefore be owned by a
    // shared_ptr, as the replies from FromSorted and Change are.
    if (!found)
        return shared_from_this();
    return Change(p, at, at + 1, {});
}

}  // namespace tavrel::server
