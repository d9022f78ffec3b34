// The list reply as it goes on the wire (the count, then per account its user ID, placeholder
// and name lines and its flag), made once and shared by every session that sends it. A reply
// is never changed: a change to the accounts makes a new one from the old, so a session
// that holds a reply keeps sending exactly what it took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::server {

struct StoredAccount;

class ListReply : public std::enable_shared_from_this<ListReply> {
public:
    // From accounts already in the order of their user ID bytes.
    static std::shared_ptr<const ListReply> FromSorted(const std::vector<StoredAccount>& accounts);

    // Copies with one account put in its place (added, or replacing the one with its user ID)
    // or taken out (unchanged copy when there is none).
    std::shared_ptr<const ListReply> WithAccount(const StoredAccount& account) const;
    std::shared_ptr<const ListReply> Without(std::string_view user_id) const;

    std::string_view bytes() const { return bytes_; }
    std::size_t size() const { return starts_.size(); }

    // The order of the list: unsigned bytes, shorter first on a common prefix (SQLite's BLOB
    // order, which the table's first read gives).
    static bool Before(std::string_view a, std::string_view b);

private:
    std::string_view UserIdAt(std::size_t i) const;
    // First record whose user ID is not before `user_id`.
    std::size_t LowerBound(std::string_view user_id) const;
    // Replaces records [first, last) with `record` (may be empty).
    std::shared_ptr<const ListReply> Splice(std::size_t first, std::size_t last,
                                            std::string_view record) const;

    std::string bytes_;
    std::vector<std::size_t> starts_;  // where each record begins in bytes_
};

// One account's record as the list carries it.
std::string EncodeListRecord(const StoredAccount& account);

}  // namespace tavrel::server
