#include "accounts.h"

#include <utility>

#include "wire.h"

namespace tavrel::server {

namespace {

constexpr const char* kNotText = "a field holds NUL, CR or LF";

bool AllText(std::string_view a, std::string_view b, std::string_view c) {
    return IsLineText(a) && IsLineText(b) && IsLineText(c);
}

}  // namespace

AddResult Accounts::Add(std::string_view user_id, std::string_view password,
                        std::string_view user_name, std::int32_t shared) {
    if (user_id == kAdminAccount)
        return {AddOutcome::kTaken, {}};
    // No account could be named, modified or deleted through an empty line.
    if (user_id.empty())
        return {AddOutcome::kFailed, "empty user ID"};
    // Such a text could not be sent back as a line, and would break every later list.
    if (!AllText(user_id, password, user_name))
        return {AddOutcome::kFailed, kNotText};
    auto hash = hasher_.Hash(password);
    if (!hash)
        return {AddOutcome::kFailed, hash.error().message};
    NewAccount account{std::string(user_id), std::move(hash).value(), MakePlaceholder(),
                       std::string(user_name), shared};
    auto inserted = storage_.Insert(account);
    if (!inserted)
        return {AddOutcome::kFailed, inserted.error().message};
    if (*inserted == InsertOutcome::kExists)
        return {AddOutcome::kTaken, {}};
    return {AddOutcome::kAdded, {}};
}

ChangeResult Accounts::Modify(std::string_view user_id, std::string_view password,
                              std::string_view user_name, std::int32_t shared) {
    if (!AllText(user_id, password, user_name))
        return {ChangeOutcome::kFailed, kNotText};
    auto placeholder = storage_.Placeholder(user_id);
    if (!placeholder)
        return {ChangeOutcome::kFailed, placeholder.error().message};
    if (!placeholder->has_value())
        return {ChangeOutcome::kNoSuchAccount, {}};

    Result<bool> changed = false;
    if (password == **placeholder) {
        changed = storage_.UpdateKeepingPassword(user_id, **placeholder, user_name, shared);
    } else {
        auto hash = hasher_.Hash(password);
        if (!hash)
            return {ChangeOutcome::kFailed, hash.error().message};
        changed = storage_.Update(user_id, *hash, user_name, shared);
    }
    if (!changed)
        return {ChangeOutcome::kFailed, changed.error().message};
    return {*changed ? ChangeOutcome::kChanged : ChangeOutcome::kNoSuchAccount, {}};
}

ChangeResult Accounts::Delete(std::string_view user_id) {
    auto deleted = storage_.Delete(user_id);
    if (!deleted)
        return {ChangeOutcome::kFailed, deleted.error().message};
    return {*deleted ? ChangeOutcome::kChanged : ChangeOutcome::kNoSuchAccount, {}};
}

Result<std::vector<ListedAccount>> Accounts::List() {
    auto rows = storage_.List();
    if (!rows)
        return rows.error();
    std::vector<ListedAccount> out;
    out.reserve(rows->size());
    for (auto& r : *rows) {
        out.push_back(
            {std::move(r.user_id), std::move(r.placeholder), std::move(r.user_name), r.shared});
    }
    return out;
}

Result<bool> Accounts::VerifyAdmin(std::string_view password) {
    if (admin_cache_.Matches(password))
        return true;
    const std::uint64_t generation = admin_cache_.Generation();
    auto hash = storage_.AdminHash();
    if (!hash)
        return hash.error();
    if (!hasher_.Verify(*hash, password))
        return false;
    admin_cache_.Remember(password, generation);
    return true;
}

ChangeResult Accounts::ChangeAdminPassword(std::string_view new_password) {
    if (!IsLineText(new_password))
        return {ChangeOutcome::kFailed, kNotText};
    // Start-up refuses an empty first password; a change must not bring one in either.
    if (new_password.empty())
        return {ChangeOutcome::kFailed, "empty password"};
    auto hash = hasher_.Hash(new_password);
    if (!hash)
        return {ChangeOutcome::kFailed, hash.error().message};
    auto changed = storage_.SetAdminHash(*hash);
    // Whatever happened on disk, the cached credential may no longer be the stored one.
    admin_cache_.Invalidate();
    if (!changed)
        return {ChangeOutcome::kFailed, changed.error().message};
    if (!*changed)
        return {ChangeOutcome::kFailed, "administrator record missing"};
    return {ChangeOutcome::kChanged, {}};
}

Result<ImportReport> Accounts::Import(const std::vector<ImportRecord>& records) {
    ImportReport report;
    for (const auto& r : records) {
        const AddResult added = Add(r.user_id, r.password, r.user_name, r.shared);
        switch (added.outcome) {
            case AddOutcome::kAdded:
                ++report.added;
                break;
            case AddOutcome::kTaken:
                ++report.skipped;
                break;
            case AddOutcome::kFailed:
                return Error{"import: " + added.detail};
        }
    }
    return report;
}

}  // namespace tavrel::server
