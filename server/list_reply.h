// The list reply as it goes on the wire (the count, then per account its user ID, placeholder
// and name lines and its flag), made once and shared by every session that sends it. A reply
// is never changed: a change to the accounts makes a new one from the old, so a session
// that holds a reply keeps sending exactly what it took.
//
// The records are kept in pieces of a few tens of kilobytes, each a run of whole records in
// user-ID order, shared between a reply and the ones made from it: a change copies the one
// piece it touches and the list of pieces, whatever the number of accounts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::server {

struct StoredAccount;

class ListReply : public std::enable_shared_from_this<ListReply> {
public:
    // From accounts already in the order of their user ID bytes.
    static std::shared_ptr<const ListReply> FromSorted(const std::vector<StoredAccount>& accounts);

    // A new reply with one account put in its place (added, or replacing the one with its
    // user ID) or taken out (this reply itself when there is none).
    std::shared_ptr<const ListReply> WithAccount(const StoredAccount& account) const;
    std::shared_ptr<const ListReply> Without(std::string_view user_id) const;

    // The reply's bytes as parts to send one after the other: the count, then the pieces.
    std::span<const std::string_view> parts() const { return parts_; }
    // All the parts joined (a copy: for tests and checks, not for sending).
    std::string Joined() const;
    std::size_t byte_size() const { return byte_size_; }
    // The number of accounts.
    std::size_t size() const { return records_; }

    // The order of the list: unsigned bytes, shorter first on a common prefix (SQLite's BLOB
    // order, which the table's first read gives).
    static bool Before(std::string_view a, std::string_view b);

    // A run of whole records and where each begins in it.
    struct Piece {
        std::string bytes;
        std::vector<std::uint32_t> starts;

        std::string_view UserIdAt(std::size_t i) const;
    };

private:
    using PiecePtr = std::shared_ptr<const Piece>;

    // Replaces records [first, last) of piece `p` with `record` (may be empty).
    std::shared_ptr<const ListReply> Change(std::size_t p, std::size_t first, std::size_t last,
                                            std::string_view record) const;
    // Where `user_id` is or would go: its piece and the first record there not before it.
    void Find(std::string_view user_id, std::size_t& piece, std::size_t& at) const;
    // Makes the count and the parts from the pieces.
    void Seal();

    std::vector<PiecePtr> pieces_;
    std::vector<std::string_view> parts_;
    char count_[4] = {};
    std::size_t records_ = 0;
    std::size_t byte_size_ = 0;
};

// One account's record as the list carries it.
std::string EncodeListRecord(const StoredAccount& account);

}  // namespace tavrel::server
