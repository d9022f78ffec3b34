// The import's rules without a server: an accounts file read whole, and the plan that
// makes a listed set of accounts match it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl/config.h"
#include "ctl/file_encoding.h"
#include "ctl/import_file.h"
#include "ctl/import_plan.h"
#include "ctl/options.h"
#include "protocol/user_list.h"

namespace {

using ctl::Encoding;
using ctl::ImportPlan;
using ctl::ImportStep;

// Checks the import's decoding, parsing, planning and configuration rules by calling the ctl
// functions directly, with no process and no network. The planning cases go through Plan, which
// turns a CSV text and a list of accounts into an ImportPlan, and Steps, which turns that plan
// into strings so that one comparison covers content and order. The larger tests are tables whose
// rows hold an input and its expected result. Faults that stop a whole file arrive as
// ctl::UsageError and are compared by the beginning of their message. The shared list kListed is
// const, so no test depends on another.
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
    // A fault of the whole file is thrown from here and reaches the test; refused rows do not
    // throw but are kept in file.refusals.
    ctl::ImportFile file = ctl::ParseImportFile("a.csv", text, Encoding::Utf8);
    ImportPlan plan = ctl::PlanImport(file, array, ctl::PlanOptions{deleteMissing});
    // The file is given up only after PlanImport has read it; moving it earlier would plan from an
    // emptied file.
    if (fileOut)
        *fileOut = std::move(file);
    return plan;
}

// A step as text: "add u1 name=N shared=1 pw=P", "modify u1 (name) pw=P", "delete u1".
std::string Describe(const ImportStep& s) {
    // There is no default case; the empty string at the end serves a kind outside the three. A
    // modify step carries the name, flag and password in full, with s.what naming which of them
    // differ.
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

// The order counts: deletions are expected in the order of this list, so u2 comes before u4 in the
// tests below. Adding an entry here also adds a deletion to each deleteMissing case that does not
// withhold them.
const std::vector<Listed> kListed = {
    {"u1", "h1", "One", 0},
    {"u2", "h2", "Two", 1},
    {"u3", "h3", "Three", 2},  // a flag other than 1: not shared
    {"u4", "", "Four", 0},     // a server that lists no password
};

// Each row ends in exactly one of three ways: a step, a refusal or an account counted as
// unchanged. For example u2 is listed as Two, shared 1, h2; the row u2,Dos,0,new differs in all
// three, so one step names name, shared and password in that order. An empty password field means
// keep: u1,Uno,0, carries the listed h1 in its step.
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
        // An empty step becomes an empty vector, not a vector holding one empty string, which
        // would never equal the steps of a plan that has none.
        const std::vector<std::string> want =
            c.step.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.step};
        EXPECT_EQ(Steps(plan), want) << c.row;
        EXPECT_EQ(plan.refusals.size(), c.refused ? 1u : 0u) << c.row;
        // With neither a step nor a refusal the row must have been counted as unchanged, so a row
        // that was silently dropped fails here.
        EXPECT_EQ(plan.unchanged, (c.step.empty() && !c.refused) ? 1u : 0u) << c.row;
        // Plan leaves deleteMissing false here, so there are no deletions to withhold even when
        // the row is refused.
        EXPECT_FALSE(plan.deletionsWithheld);
    }
}

TEST(ImportPlan, ChangesFollowTheFileThenDeletionsFollowTheList) {
    // The rows b, u1, a are out of alphabetical order on purpose: the steps must keep the file's
    // order and must not group additions before modifications. The file names u1 and u3, so of the
    // four listed accounts u2 and u4 are left to delete.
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
    // The password column is left out, which the parser allows; the accepted rows name listed
    // accounts with unchanged values, so any step in the result is a deletion.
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
        // A header with no rows is a complete reading that names nobody, so all four accounts go.
        // An empty user ID is refused too but does not withhold the deletions, unlike a row with
        // too few fields. Without deleteMissing the flag stays false even for an unreadable ID.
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
    // Both rows for ok are well formed, with flags 1 and 0. A true flag shows that the first one
    // is kept and the later one refused.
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

namespace {

// A file's encoding: a byte order mark decides whatever --encoding says; otherwise the
// file must be text in the encoding given, or it is refused with its first bad line.
TEST(DecodeFile, ByteOrderMarksAndTheWholeFileChecked) {
    const struct {
        std::string bytes;
        Encoding given;
        std::string text;  // empty with `error`
        Encoding read;
        std::string name;
        std::string error;  // the start of the message
    } cases[] = {
        {"a,\xE5\xB1\xB1\n", Encoding::Utf8, "a,\xE5\xB1\xB1\n", Encoding::Utf8, "UTF-8", ""},
        {"\xEF\xBB\xBFu,v\n", Encoding::Utf8, "u,v\n", Encoding::Utf8, "UTF-8 (byte order mark)",
         ""},
        {"\xEF\xBB\xBFu,v\n", Encoding::Cp932, "u,v\n", Encoding::Utf8, "UTF-8 (byte order mark)",
         ""},
        {std::string("\xFF\xFE"
                     "a\0\x71\x5C\n\0",
                     8),
         Encoding::Cp932, "a\xE5\xB1\xB1\n", Encoding::Utf8, "UTF-16 LE (byte order mark)", ""},
        {std::string("\xFE\xFF\xD8\x42\xDF\xB7", 6), Encoding::Utf8, "\xF0\xA0\xAE\xB7",
         Encoding::Utf8, "UTF-16 BE (byte order mark)", ""},  // a surrogate pair: 𠮷
        {"a\x8E\x52\n\x87\x40\xEE\xE0\xB1", Encoding::Cp932, "a\x8E\x52\n\x87\x40\xEE\xE0\xB1",
         Encoding::Cp932, "code page 932", ""},  // second forms are text of the code page
        {"ok\nok\n\x8E\x52\n", Encoding::Utf8, "", Encoding::Utf8, "",
         "f:3: byte \\x8E is not UTF-8 text: for a file in code page 932"},
        {"\xEF\xBB\xBFok\n\xFF\n", Encoding::Utf8, "", Encoding::Utf8, "",
         "f:2: byte \\xFF is not UTF-8 text, though the file starts as UTF-8"},
        {"ok\n\x81\n", Encoding::Cp932, "", Encoding::Cp932, "",
         "f:2: byte \\x81 is not code page 932 text"},  // a lead byte without its pair
        {"ok\n\xA0", Encoding::Cp932, "", Encoding::Cp932, "", "f:2: byte \\xA0"},
        {"\xE5\xB1\xB1\n", Encoding::Cp932, "", Encoding::Cp932, "",
         "f: the file is UTF-8 text, not code page 932"},
        {std::string("\xFF\xFE"
                     "a\0\n\0\x00\xDC",
                     8),
         Encoding::Utf8, "", Encoding::Utf8, "", "f:2: half of a surrogate pair"},
        {std::string("\xFF\xFE"
                     "a\0b",
                     5),
         Encoding::Utf8, "", Encoding::Utf8, "", "f: the file ends in half a character"},
    };
    for (const auto& c : cases) {
        try {
            const ctl::DecodedFile f = ctl::DecodeFile("f", c.bytes, c.given);
            // Reaching this point means the file was accepted, so a case that expects an error
            // fails here; the catch below has the opposite check for a case that expects text.
            EXPECT_TRUE(c.error.empty()) << "accepted: " << c.bytes;
            EXPECT_EQ(f.text, c.text);
            // UTF-16 input comes out converted and is therefore reported as Utf8, while code page
            // 932 input keeps its bytes and is reported as Cp932. The name still tells what the
            // file was.
            EXPECT_EQ(f.encoding, c.read) << c.bytes;
            EXPECT_EQ(f.name, c.name);
        } catch (const ctl::UsageError& e) {
            EXPECT_FALSE(c.error.empty()) << e.message;
            EXPECT_EQ(e.message.rfind(c.error, 0), 0u) << e.message;
        }
    }
}

// What a UTF-8 file with a byte order mark holds is read as if it had none: the mark is
// not part of the first column's name.
TEST(DecodeFile, TheByteOrderMarkIsNoPartOfTheHeader) {
    const ctl::DecodedFile f = ctl::DecodeFile(
        "a.csv", "\xEF\xBB\xBFuser_id,user_name,shared,password\nu1,N,0,pw\n", Encoding::Utf8);
    // The encoding handed on is the one DecodeFile found, not the one asked for, since it
    // describes the bytes in f.text.
    const ctl::ImportFile file = ctl::ParseImportFile("a.csv", f.text, f.encoding);
    ASSERT_EQ(file.rows.size(), 1u);
    EXPECT_EQ(file.rows[0].id, "u1");
}

TEST(ImportFile, TabSeparatedWhenTheHeaderHasTabsAndNoComma) {
    // Only the header chooses the separator. The comma inside the quoted field of this tab file,
    // and the tab inside a field of the comma file below, are both kept as text.
    const ctl::ImportFile tabs = ctl::ParseImportFile(
        "a.txt", "user_id\tuser_name\tshared\r\nu1\t\"a, b\"\t1\r\n", Encoding::Utf8);
    ASSERT_EQ(tabs.rows.size(), 1u);
    EXPECT_TRUE(tabs.tabSeparated);
    EXPECT_EQ(tabs.rows[0].name, "a, b");
    const ctl::ImportFile commas =
        ctl::ParseImportFile("a.csv", "user_id,user_name,shared\nu1,a\tb,1\n", Encoding::Utf8);
    ASSERT_EQ(commas.rows.size(), 1u);
    EXPECT_FALSE(commas.tabSeparated);
    EXPECT_EQ(commas.rows[0].name, "a\tb");
}

TEST(ImportPlan, AMassDeletionIsMoreThanTenAndMoreThanATenthOfTheListed) {
    const struct {
        std::size_t deletes, listed;
        bool mass;
    } cases[] = {
        {0, 0, false},        {10, 10, false},       {11, 11, true},
        {11, 110, false},     {11, 109, true},       {12, 110, true},
        {99998, 99999, true}, {1000, 100000, false}, {10001, 100000, true},
    };
    // Both conditions must hold. Ten of ten is all of them but not more than ten; 11 of 110 is
    // exactly a tenth, while 11 of 109 is over it, as 11 times 10 is 110.
    for (const auto& c : cases)
        EXPECT_EQ(ctl::IsMassDeletion(c.deletes, c.listed), c.mass) << c.deletes << "/" << c.listed;
}

TEST(Config, NamedServersAndTheFaultsThatStopIt) {
    const ctl::Config config =
        ctl::ParseConfig("cfg",
                         "# comment\n; another\n\n[prod]\nserver = db.example\n  port=4181 \r\n"
                         "password-file = ~/.pw\n[test]\nserver = 127.0.0.1\n");
    ASSERT_EQ(config.profiles.size(), 2u);
    const ctl::Profile* prod = config.Find("prod");
    ASSERT_NE(prod, nullptr);
    EXPECT_EQ(prod->server, "db.example");
    // The spaces around the line and the CR are dropped. The port stays text here, and the tilde
    // of the password file below is passed on unexpanded.
    EXPECT_EQ(prod->port, "4181");
    EXPECT_EQ(prod->passwordFile, "~/.pw");
    // A key that is not given is distinct from an empty one: here port is nullopt, while "port ="
    // with nothing after it is among the faults below.
    EXPECT_EQ(config.Find("test")->port, std::nullopt);
    EXPECT_EQ(config.Find("other"), nullptr);
    const struct {
        std::string text, error;
    } faults[] = {
        {"server = x\n", "cfg:1: a key before the first [NAME]"},
        {"[a]\nhost = x\n", "cfg:2: unknown key 'host'"},
        {"[a]\npassword = secret\n", "cfg:2: unknown key 'password'"},
        {"[a]\nserver\n", "cfg:2: expected KEY = VALUE"},
        {"[a]\n[a]\n", "cfg:2: server a appears twice"},
        {"[a\n", "cfg:1: a section is written [NAME]"},
        {"[a]\nport =\n", "cfg:2: port has no value"},
    };
    // Each text has one fault, and the line in the message counts from 1 with section lines
    // included. A password key is refused like any unknown key; only password-file can be given.
    for (const auto& f : faults) {
        try {
            ctl::ParseConfig("cfg", f.text);
            ADD_FAILURE() << "accepted: " << f.text;
        } catch (const ctl::UsageError& e) {
            EXPECT_EQ(e.message.rfind(f.error, 0), 0u) << e.message;
        }
    }
}

}  // namespace
