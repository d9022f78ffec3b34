// The import's rules without a server: an accounts file read whole, and the plan that
// makes a listed set of accounts match it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl/import_file.h"
#include "ctl/import_plan.h"
#include "ctl/options.h"
#include "protocol/user_list.h"

namespace {

using ctl::Encoding;
using ctl::ImportPlan;
using ctl::ImportStep;

struct Listed {
    std::string id, password, name;
    int shared;
};

// The plan of the CSV `text` (UTF-8) against `listed`.
ImportPlan Plan(const std::string& text, const std::vector<Listed>& listed,
                bool deleteMissing = false, ctl::ImportFile* fileOut = nullptr) {
    CUserArray array;
    for (const Listed& l : listed)
        array.Add(l.id, l.password, l.name, l.shared);
    ctl::ImportFile file = ctl::ParseImportFile("a.csv", text, Encoding::Utf8);
    ImportPlan plan = ctl::PlanImport(file, array, ctl::PlanOptions{deleteMissing});
    if (fileOut)
        *fileOut = std::move(file);
    return plan;
}

// A step as text: "add u1 name=N shared=1 pw=P", "modify u1 (name) pw=P", "delete u1".
std::string Describe(const ImportStep& s) {
    switch (s.kind) {
        case ImportStep::Add:
            return "add " + s.id + " name=" + s.name + " shared=" + std::to_string(s.shared) +
                   " pw=" + s.password;
        case ImportStep::Modify:
            return "modify " + s.id + " (" + s.what + ") name=" + s.name +
                   " shared=" + std::to_string(s.shared) + " pw=" + s.password;
        case ImportStep::Delete:
            return "delete " + s.id;
    }
    return {};
}

std::vector<std::string> Steps(const ImportPlan& plan) {
    std::vector<std::string> out;
    for (const ImportStep& s : plan.steps)
        out.push_back(Describe(s));
    return out;
}

const std::vector<Listed> kListed = {
    {"u1", "h1", "One", 0},
    {"u2", "h2", "Two", 1},
    {"u3", "h3", "Three", 2},  // a flag other than 1: not shared
    {"u4", "", "Four", 0},     // a server that lists no password
};

TEST(ImportPlan, OneRowAgainstTheListedAccounts) {
    const struct {
        const char* row;   // user_id,user_name,shared,password
        std::string step;  // empty: no step
        bool refused;
    } cases[] = {
        {"new,New,1,pw", "add new name=New shared=1 pw=pw", false},
        {"new,New,1,", "", true},  // a new account needs a password
        {"u1,One,0,", "", false},  // unchanged
        {"u1,Uno,0,", "modify u1 (name) name=Uno shared=0 pw=h1", false},
        {"u1,One,1,", "modify u1 (shared) name=One shared=1 pw=h1", false},
        {"u1,One,0,new", "modify u1 (password) name=One shared=0 pw=new", false},
        {"u2,Dos,0,new", "modify u2 (name, shared, password) name=Dos shared=0 pw=new", false},
        {"u3,Three,0,", "", false},  // flag 2 read as not shared: unchanged
        {"u3,Three,1,", "modify u3 (shared) name=Three shared=1 pw=h3", false},
        {"u4,Four,0,", "", false},  // unchanged needs no password
        {"u4,Vier,0,", "", true},   // the listed empty password is never sent back
        {"u4,Vier,0,p4", "modify u4 (name, password) name=Vier shared=0 pw=p4", false},
    };
    for (const auto& c : cases) {
        const ImportPlan plan =
            Plan(std::string("user_id,user_name,shared,password\n") + c.row + "\n", kListed);
        const std::vector<std::string> want =
            c.step.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.step};
        EXPECT_EQ(Steps(plan), want) << c.row;
        EXPECT_EQ(plan.refusals.size(), c.refused ? 1u : 0u) << c.row;
        EXPECT_EQ(plan.unchanged, (c.step.empty() && !c.refused) ? 1u : 0u) << c.row;
        EXPECT_FALSE(plan.deletionsWithheld);
    }
}

TEST(ImportPlan, ChangesFollowTheFileThenDeletionsFollowTheList) {
    const ImportPlan plan = Plan(
        "user_id,user_name,shared,password\n"
        "u3,Drei,2,\n"  // refused in the file (shared 2), still names u3
        "b,B,0,pb\n"
        "u1,Uno,0,\n"
        "a,A,0,pa\n",
        kListed, true);
    EXPECT_EQ(Steps(plan), (std::vector<std::string>{
                               "add b name=B shared=0 pw=pb",
                               "modify u1 (name) name=Uno shared=0 pw=h1",
                               "add a name=A shared=0 pw=pa",
                               "delete u2",
                               "delete u4",
                           }));
    EXPECT_FALSE(plan.deletionsWithheld);
}

TEST(ImportPlan, DeleteMissingOnlyWhenEveryUserIdWasRead) {
    const std::string header = "user_id,user_name,shared\n";
    const struct {
        std::string rows;
        bool deleteMissing;
        std::vector<std::string> steps;
        bool withheld;
    } cases[] = {
        {"u1,One,0\n", false, {}, false},
        {"u1,One,0\n", true, {"delete u2", "delete u3", "delete u4"}, false},
        {"", true, {"delete u1", "delete u2", "delete u3", "delete u4"}, false},
        // A row whose ID cannot be read might name any account: nothing is deleted.
        {"u1,One,0\nu2,Two\n", true, {}, true},                // wrong number of fields
        {"u1,One,0\n\xF0\xA0\xAE\xB7,X,0\n", true, {}, true},  // 𠮷: no code page 932 form
        {"u1,One,0\nu\xFF,X,0\n", true, {}, true},             // not UTF-8
        {"u1,One,0\n\xF0\xA0\xAE\xB7,X,0\n", false, {}, false},
        // A refused row whose ID was read still names its account.
        {"u1,One,0\nu2,Two,yes\n,Empty,0\n", true, {"delete u3", "delete u4"}, false},
    };
    for (const auto& c : cases) {
        const ImportPlan plan = Plan(header + c.rows, kListed, c.deleteMissing);
        EXPECT_EQ(Steps(plan), c.steps) << c.rows;
        EXPECT_EQ(plan.deletionsWithheld, c.withheld) << c.rows;
    }
}

TEST(ImportFile, RefusesRowsWithTheirLinesAndKeepsTheOthers) {
    ctl::ImportFile file;
    const ImportPlan plan = Plan(
        "shared,password,user_name,user_id\n"  // any order
        "1,pw,Name,ok\n"
        "2,pw,Name,bad-flag\n"
        "0,pw,Name,ok\n"
        "0,,Name,\n"
        "0,,\"a\r\nb\",lineend\n"
        "0,,x\\x0Ay,escaped-lf\n",
        {}, false, &file);
    ASSERT_EQ(file.rows.size(), 1u);
    EXPECT_EQ(file.rows[0].id, "ok");
    EXPECT_TRUE(file.rows[0].shared);
    std::vector<std::size_t> lines;
    for (const auto& r : file.refusals)
        lines.push_back(r.line);
    EXPECT_EQ(lines, (std::vector<std::size_t>{3, 4, 5, 6, 8}));
    EXPECT_NE(file.refusals[1].message.find("appears again (first on line 2)"), std::string::npos);
    EXPECT_EQ(Steps(plan), (std::vector<std::string>{"add ok name=Name shared=1 pw=pw"}));
}

TEST(ImportFile, WholeFileFaultsThrowWithTheirLine) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "a.csv: no header"},
        {"user_id,user_name\n", "a.csv:1: the header must name"},
        {"user_id,user_name,shared,extra\n", "a.csv:1: unknown column 'extra'"},
        {"user_id,user_id,user_name,shared\n", "a.csv:1: column user_id appears twice"},
        {"user_id,user_name,shared\nu1,\"open,0\n", "a.csv:2: a quoted field is not closed"},
    };
    for (const auto& c : cases) {
        try {
            ctl::ParseImportFile("a.csv", c.text, Encoding::Utf8);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ctl::UsageError& e) {
            EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << e.message;
        }
    }
}

}  // namespace
