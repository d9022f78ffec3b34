// The changes that make a server's accounts match an import file: a pure function of the
// file's rows, the listed records and the options, so its rules are tested without a
// server.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ctl/import_file.h"

class CUserArray;

namespace ctl {

// One change of an import.
struct ImportStep {
    enum Kind { Add, Modify, Delete } kind;
    std::size_t line;  // 0 for a delete, which has no row
    std::string id, name, password;
    int shared;
    std::string what;  // what a modify changes: "name", "shared", "password", joined by ", "
};

struct PlanOptions {
    bool deleteMissing = false;
};

struct ImportPlan {
    std::vector<ImportStep> steps;     // adds and modifies in the file's order, then deletes
    std::vector<RowRefusal> refusals;  // rows whose change cannot be sent
    std::size_t unchanged = 0;         // rows that match their account already
    bool deletionsWithheld = false;    // --delete-missing, but a user ID could not be read
};

// The plan for `file` against the accounts `listed` (as the server listed them).
// A row whose ID is not listed is an add, refused without a password; a listed one is a
// modify when its name or shared flag (by meaning: 1 shared, anything else not) differs
// or a password is given, and sends the listed password field when none is given;
// otherwise it is unchanged. With deleteMissing every listed account the file does not
// name is deleted, unless a row's user ID could not be read, since that row might name it.
ImportPlan PlanImport(const ImportFile& file, const CUserArray& listed, const PlanOptions& options);

// Deleting more than this many accounts, and more than this share of those listed, is a
// mass deletion: it is confirmed on a terminal or with --yes.
inline constexpr std::size_t kMassDeletionCount = 10;
inline constexpr std::size_t kMassDeletionPercent = 10;
bool IsMassDeletion(std::size_t deletes, std::size_t listed);

// The number of deletions in `steps`.
std::size_t DeletionsIn(const std::vector<ImportStep>& steps);

// Overwrites the passwords held by `steps`.
void ScrubPasswords(std::vector<ImportStep>& steps);

}  // namespace ctl
