/*
 * Compares the file's rows with the listed accounts and works out the changes between them,
 * without sending or printing anything. PlanImport looks each row up by user ID and makes it an
 * add, a modify, an unchanged row or a refusal, then adds deletions if asked. The helpers below
 * serve the caller afterwards: they count the deletions, judge whether they are many, and
 * overwrite the passwords the steps carry.
 */
#include "ctl/import_plan.h"

#include <string_view>
#include <unordered_map>

#include "platform/terminal.h"
#include "protocol/codes.h"
#include "protocol/user_list.h"

namespace ctl {

ImportPlan PlanImport(const ImportFile& file, const CUserArray& listed,
                      const PlanOptions& options) {
    using Step = ImportStep;
    ImportPlan plan;
    // The keys are views, so the text they refer to must stay in place while the index is used.
    // Should an ID be listed twice, emplace keeps the first.
    std::unordered_map<std::string_view, int> index;
    const int count = listed.GetSize();
    index.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        index.emplace(listed.View(i).userId, i);
    for (const ImportRow& row : file.rows) {
        const auto it = index.find(row.id);
        if (it == index.end()) {
            if (!row.hasPassword) {
                plan.refusals.push_back({row.line, "new account " + ToText(row.id, Encoding::Utf8) +
                                                       " has no password: give one in the "
                                                       "password column"});
                continue;
            }
            plan.steps.push_back({Step::Add,
                                  row.line,
                                  row.id,
                                  row.name,
                                  row.password,
                                  protocol::SharedFlag(row.shared),
                                  {}});
            continue;
        }
        const UserRecordView record = listed.View(it->second);
        std::string what;
        if (record.userName != row.name)
            what += "name";
        if (protocol::IsShared(record.shared) != row.shared)
            what += what.empty() ? "shared" : ", shared";
        // A given password always counts as a change, even if it equals the listed one. A row with
        // a new name and a new password gets "name, password".
        if (row.hasPassword)
            what += what.empty() ? "password" : ", password";
        if (what.empty()) {
            ++plan.unchanged;
            continue;
        }
        // A modify carries a password field even when only the name differs, so without one in the
        // row or the list there is nothing to send.
        if (!row.hasPassword && record.password.empty()) {
            plan.refusals.push_back(
                {row.line, "the server lists no password for " + ToText(row.id, Encoding::Utf8) +
                               ", and an empty one is not sent: give one in the password column"});
            continue;
        }
        plan.steps.push_back({Step::Modify, row.line, row.id, row.name,
                              row.hasPassword ? row.password : std::string(record.password),
                              protocol::SharedFlag(row.shared), what});
    }
    if (options.deleteMissing) {
        if (file.unreadableId) {
            plan.deletionsWithheld = true;
        } else {
            for (int i = 0; i < count; ++i) {
                const std::string_view id = listed.View(i).userId;
                // Checks firstLine and not `rows`, since refused rows are missing from `rows`
                // though their accounts are named in the file.
                if (!file.firstLine.count(std::string(id)))
                    plan.steps.push_back({Step::Delete, 0, std::string(id), {}, {}, 0, {}});
            }
        }
    }
    return plan;
}

bool IsMassDeletion(std::size_t deletes, std::size_t listed) {
    // Both limits must be exceeded. Of 100 accounts, 11 deletions qualify (1100 > 1000); of 110
    // they do not (1100 is not above 1100), nor do 10 of 10.
    return deletes > kMassDeletionCount && deletes * 100 > listed * kMassDeletionPercent;
}

std::size_t DeletionsIn(const std::vector<ImportStep>& steps) {
    std::size_t n = 0;
    for (const ImportStep& s : steps)
        n += s.kind == ImportStep::Delete;
    return n;
}

void ScrubPasswords(std::vector<ImportStep>& steps) {
    for (ImportStep& s : steps)
        platform::terminal::Scrub(s.password);
}

}  // namespace ctl
