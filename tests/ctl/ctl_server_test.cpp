// tavrelctl against a real tavrel-server, run as a user runs it: its commands and their
// results, a large import with every kind of row, and the export/import round trip. One
// file, as every case runs the same two processes over one fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "ctl/options.h"
#include "ctl_process.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "server_process.h"
#include "support/cp932.h"
#include "support/recording_presenter.h"

namespace {

using ctl_test::Result;
using ctl_test::Run;
using ctl_test::RunCtl;
using testing_support::Sjis;

// Runs the tavrelctl executable against a real server process and checks exit codes, both output
// streams and the accounts the server then holds. The fixture starts a server in a temporary
// folder for each test; Ctl and CtlWith start the program with an environment pointing at it. Seed
// and Accounts reach the same server from this process through CAdminSocket, using global settings
// that SetUp fills in, so results are checked without relying on the program under test.
// PasswordIs looks into the server's database file instead. Within a test the steps build on one
// another, so their order counts.
constexpr char kAdminPassword[] = "admin pw 1";

// What a listing tells of an account, compared field by field with the defaulted operator. It
// holds no password, so a test that cares about one has to ask PasswordIs as well.
struct Account {
    std::string id, name;  // code page 932 bytes
    bool shared = false;
    friend bool operator==(const Account&, const Account&) = default;
};

// A new fixture object is made for each test, so each has its own folder, server and empty account
// list, and nothing left by one test is seen by the next.
class CtlServer : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init gives 0 the first time and 1 when the library is already initialised, as
        // happens when several tests run in one process; only a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        WriteFile("admin-pw", std::string(kAdminPassword) + "\n");
        WriteFile("pw-1", "pw-1\n");
        // These globals serve the sockets opened in this process, while the child process gets its
        // settings from Env. A test that changes the administrator password must also change
        // g_strAdminPassword before it calls Seed or Accounts again.
        g_strServer = "127.0.0.1";
        g_nPort = server.port();
        g_strAdminPassword = kAdminPassword;
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = dir.File(name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned. Binary mode keeps CR LF and odd bytes
        // as given, and an existing file is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
        // Owner-only access is needed for the password files: tavrelctl stops with code 2 when
        // others may read one.
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return path;
    }
    std::string ReadFileBytes(const std::string& path) {
        // A file that cannot be opened reads as an empty string, so a missing file shows up only
        // when its content is compared.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> Env() {
        // These are the only TAVREL_ variables the child sees, since the Environment helper drops
        // the inherited ones. The password file is named rather than read here, so rewriting
        // admin-pw changes what the next run uses.
        return {"TAVREL_SERVER=127.0.0.1", "TAVREL_PORT=" + std::to_string(server.port()),
                "TAVREL_ADMIN_PASSWORD_FILE=" + dir.File("admin-pw")};
    }
    Result Ctl(std::vector<std::string> args) { return RunCtl({std::move(args), Env(), {}, {}}); }
    // With standard input and variables of its own (which replace the fixture's).
    Result CtlWith(std::vector<std::string> args, std::string input,
                   std::vector<std::string> env = {}, std::string stdoutPath = {}) {
        // An entry NAME=value takes the place of the fixture's variable of that name, and an entry
        // -NAME= removes it without a replacement. For example -TAVREL_PORT= matches the fixture's
        // TAVREL_PORT=4180, which is then not copied, and the run has no port variable at all.
        std::vector<std::string> all = env;
        for (const std::string& e : Env()) {
            // The equals sign is kept in the name so that a variable whose name merely begins with
            // this one is not taken for it.
            const std::string name = e.substr(0, e.find('=') + 1);
            bool replaced = false;
            for (const std::string& x : env)
                replaced = replaced || x.rfind(name, 0) == 0 || x == "-" + name;
            if (!replaced)
                all.push_back(e);
        }
        // The removal entries were only marks for the loop above and must not reach the child's
        // environment.
        std::erase_if(all, [](const std::string& x) { return x.rfind('-', 0) == 0; });
        ctl_test::Run run{std::move(args), all, std::move(input), {}, std::move(stdoutPath)};
        return RunCtl(run);
    }

    // The server's accounts, read over the protocol by this process.
    std::vector<Account> Accounts() {
        testing_support::RecordingPresenter quiet;
        CAdminSocket s;
        // EXPECT is used here because ASSERT needs a function returning void. A failed connection
        // or login is therefore reported, but the function goes on and still returns a list.
        EXPECT_EQ(s.ConnectToServer(), 1);
        EXPECT_EQ(s.Login(), 1);
        // The reply is left in the global UserList, which the loop below copies out; a later call
        // replaces what is there.
        s.RequestUserList();
        s.Close();
        std::vector<Account> out;
        for (int i = 0; i < UserList.GetSize(); ++i) {
            const UserRecordView r = UserList.View(i);
            // Only a flag of exactly 1 counts as shared.
            out.push_back({std::string(r.userId), std::string(r.userName), r.shared == 1});
        }
        return out;
    }
    // Adds accounts over the protocol, with raw bytes the command line could not type.
    void Seed(const std::vector<Account>& accounts, const std::string& password = "seed-pw") {
        testing_support::RecordingPresenter quiet;
        // Each account gets a connection and a login of its own. A failed ASSERT leaves Seed but
        // not the calling test, which runs on with fewer accounts than it asked for.
        for (const Account& a : accounts) {
            CAdminSocket s;
            ASSERT_EQ(s.ConnectToServer(), 1);
            ASSERT_EQ(s.Login(), 1);
            ASSERT_EQ(s.RequestAddUser(CString(a.id), CString(password), CString(a.name),
                                       a.shared ? 1 : 0),
                      1)
                << a.id;
        }
        // The presenter records the messages the protocol code would have shown; an account that
        // was added should have caused none.
        ASSERT_TRUE(quiet.texts.empty());
    }

    bool PasswordIs(const std::string& userId, const std::string& password) {
        return e2e::ServerPasswordIs(dir.File("accounts.db"), userId, password);
    }

    // The folder is declared before the server because the server is constructed with it. Members
    // are destroyed in reverse, so the server is gone before its folder is.
    e2e::TempDir dir;
    e2e::ServerProcess server{dir, kAdminPassword};
};

TEST_F(CtlServer, CommandsAndTheirResults) {
    const std::string pw = dir.File("pw-1");
    // Written with CR LF, where the other password files end in LF, so that the check of u1's
    // password at the end shows that both bytes are dropped.
    WriteFile("pw-2", "second pw\r\n");
    WriteFile("admin-pw-2", "admin pw 2\n");
    WriteFile("two-lines", "a\nb\n");
    // The steps run in order against one server and depend on it: the first list must find no
    // account, the second add of u1 must be refused, and passwd comes next to last because every
    // run after it fails with the old password file.
    const struct Step {
        std::vector<std::string> args;
        // In these steps 0 means done, 1 that the server refused something or lacks the account, 2
        // a fault in the arguments or a local file, and 3 that no connection was made.
        int code;
        std::string out;  // exact standard output; "*" for any
        std::string err;  // a part of standard error; empty for none at all
    } steps[] = {
        {{"--help"}, 0, "*", ""},
        {{"list", "--help"}, 0, "*", ""},
        {{}, 2, "", "no command given"},
        {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {{"list", "--name", "x"}, 2, "", "--name is not an option of list"},
        {{"list", "--format", "xml"}, 2, "", "--format takes table, tsv, csv or json"},
        {{"modify", "u1"}, 2, "", "modify needs something to change"},
        {{"--port", "seven", "list"}, 2, "", "port 'seven' is not a number"},
        {{"add", "u2", "--password-file", pw, "--name", "𠮷野家"},
         2,
         "",
         "character 𠮷 has no form in code page 932"},
        {{"add", "u2", "--password-file", dir.File("two-lines")},
         2,
         "",
         "holds more than one line"},
        {{"add", "u2", "--password-file", dir.File("missing")}, 2, "", "cannot read password file"},
        {{"add", "u1"}, 2, "", "no terminal to ask for the password on"},
        {{"list"}, 0, "USER ID  USER NAME  SHARED\n", ""},
        {{"add", "u1", "--name", "山田 太郎", "--shared", "--password-file", pw},
         0,
         "",
         "added u1"},
        {{"add", "u1", "--password-file", pw},
         1,
         "",
         "add u1: refused by the server: "
         "\"指定のユーザは既に登録されているか、システム予約のユーザ名です。"
         "127.0.0.1\"\n"},
        {{"add", "admin", "--password-file", pw},
         1,
         "",
         "add admin: refused by the server: \"指定のユーザ"},
        {{"add", "u\\x80\\x87\\x90", "--name", "Kana", "--password-file", pw}, 0, "", "added"},
        {{"list", "--format", "tsv"}, 0, "u1\t山田 太郎\t1\nu\\x80\\x87\\x90\tKana\t0\n", ""},
        {{"modify", "u1", "--name", "山田 次郎", "--not-shared"}, 0, "", "modified u1"},
        {{"modify", "nobody", "--shared"}, 1, "", "modify nobody: the server has no such account"},
        {{"list", "--format", "csv", "--sort", "name"},
         0,
         "user_id,user_name,shared\nu\\x80\\x87\\x90,Kana,0\nu1,山田 次郎,0\n",
         ""},
        {{"list", "--format", "json", "--match", "*次*"},
         0,
         "[\n  {\"user_id\": \"u1\", \"user_name\": \"山田 次郎\", \"shared\": false, "
         "\"escaped\": []}\n]\n",
         ""},
        {{"list", "--shared"}, 0, "USER ID  USER NAME  SHARED\n", ""},
        {{"modify", "u1", "--password-file", dir.File("pw-2")}, 0, "", "modified u1"},
        {{"delete", "u\\x80\\x87\\x90", "nobody"},
         1,
         "deleted 1, refused 1\n",
         "delete nobody: the server has no such account"},
        {{"list", "--format", "tsv"}, 0, "u1\t山田 次郎\t0\n", ""},
        {{"--port", "1", "list"}, 3, "", "接続を試みましたが、リジェクトされました。"},
        {{"--server", "no-such-host.invalid", "list"},
         3,
         "",
         "no connection to no-such-host.invalid"},
        {{"passwd", "--password-file", dir.File("admin-pw-2")},
         0,
         "",
         "the administrator password of 127.0.0.1 port"},
        {{"list"}, 1, "", "refused the administrator password"},
    };
    for (const Step& s : steps) {
        std::vector<std::string> args = s.args;
        const Result r = Ctl(args);
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        EXPECT_EQ(r.code, s.code) << shown << "\n" << r.err;
        if (s.out != "*") {
            EXPECT_EQ(r.out, s.out) << shown;
        }
        // An empty expectation is strict: any text on standard error fails the step. A successful
        // step that reports on standard error, such as "added u1", must therefore name a part of
        // it.
        if (s.err.empty()) {
            EXPECT_EQ(r.err, "") << shown;
        } else {
            EXPECT_NE(r.err.find(s.err), std::string::npos) << shown << "\n" << r.err;
        }
    }
    EXPECT_TRUE(PasswordIs("u1", "second pw")) << "one line end (CR LF) is dropped";
    // The new administrator password serves the next run.
    WriteFile("admin-pw", "admin pw 2\n");
    // Run after admin-pw was rewritten, this shows that the password changed and also that u1 is
    // the one account left, with its new name and no longer shared.
    EXPECT_EQ(Ctl({"list", "--format", "tsv"}).out, "u1\t山田 次郎\t0\n");
}

TEST_F(CtlServer, ImportOfHundredsOfAccountsWithEveryKindOfRow) {
    // On the server: acct000..acct149. The file keeps 100 as they are, changes 40 (5 of
    // them with a new password), leaves out 10, adds 150 and holds rows to refuse.
    std::vector<Account> before;
    // Every third account starts as shared, so the rows kept unchanged cover both values of the
    // flag.
    for (int i = 0; i < 150; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "acct%03d", i);
        before.push_back({id, Sjis(("名前" + std::to_string(i)).c_str()), i % 3 == 0});
    }
    Seed(before);
    // The column order differs from what export writes, so the import has to go by the header's
    // names.
    std::string csv = "user_id,shared,user_name,password\n";
    std::vector<Account> expected;
    // Stopping at 140 leaves acct140 to acct149 out of the file, and these are the ten that
    // --delete-missing removes.
    for (int i = 0; i < 140; ++i) {
        // The account expected on the server holds code page 932 bytes, while the CSV is written
        // in UTF-8; the name is therefore kept in both forms and each must be changed when the
        // other is.
        Account a = before[static_cast<std::size_t>(i)];
        std::string name = "名前" + std::to_string(i);
        std::string password;
        // All forty rows from 100 on get a new name. The even ones also have their flag turned
        // round, and 100 to 104 carry a new password; the others leave the password field empty,
        // which keeps the old one.
        if (i >= 100) {
            name = "新しい名前" + std::to_string(i);
            a.name = Sjis(name.c_str());
            if (i % 2 == 0)
                a.shared = !a.shared;
            if (i < 105)
                password = "new-pw-" + std::to_string(i);
        }
        csv += a.id + "," + (a.shared ? "1" : "0") + "," + name + "," + password + "\n";
        expected.push_back(a);
    }
    for (int i = 0; i < 150; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "new%03d", i);
        const std::string name = "新規 ユーザ" + std::to_string(i);
        // The names are quoted, and each password is made from the ID, so new149 gets np-new149,
        // which is checked below.
        csv += std::string(id) + "," + (i % 2 ? "1" : "0") + ",\"" + name + "\",np-" + id + "\n";
        expected.push_back({id, Sjis(name.c_str()), i % 2 == 1});
    }
    // Line numbers: the header is line 1, so the next row is on line 292.
    csv += "admin,0,reserved,pw\n";       // 292: refused by the server
    csv += "bad1,0,𠮷野家,pw\n";          // 293: no code page 932 form
    csv += "bad2,0,\"two\nlines\",pw\n";  // 294-295: a line end in a field
    csv += "bad3,0,cr\\x0Dinside,pw\n";   // 296: a CR written as an escape
    csv += "bad4,0,no password,\n";       // 297: a new account needs one
    csv += "new000,1,again,pw\n";         // 298: a second row for new000
    csv += "bad5,2,flag,pw\n";            // 299: shared is 0 or 1
    const std::string file = WriteFile("accounts.csv", csv);

    const Result r = Ctl({"import", file, "--delete-missing"});
    EXPECT_EQ(r.code, 1) << r.err;
    // Seven rows are refused: admin by the server, and bad1 to bad5 and the second new000 by
    // tavrelctl. The ten deletions still happen, because the user ID of each refused row could be
    // read.
    EXPECT_EQ(r.out, "added 150, modified 40, deleted 10, refused 7, unchanged 100\n");
    for (const char* part : {
             ":292: add admin: refused by the server: \"指定のユーザは既に登録されているか",
             ":293: user name of bad1: character 𠮷 has no form in code page 932",
             ":294: user name of bad2 holds a line end",
             ":296: user name of bad3 holds a line end",
             ":297: new account bad4 has no password",
             ":298: user ID new000 appears again (first on line 142)",
             ":299: shared of bad5 is '2'",
             "7 rows were refused, as said above: mend",
         }) {
        EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    }
    // The vectors are compared position by position, so the expected accounts are put in user ID
    // order to match the server's list.
    std::sort(expected.begin(), expected.end(),
              [](const Account& a, const Account& b) { return a.id < b.id; });
    EXPECT_EQ(Accounts(), expected);
    // The four checks cover a modified account with a new password, one modified without, one left
    // unchanged and one added.
    EXPECT_TRUE(PasswordIs("acct100", "new-pw-100"));
    EXPECT_TRUE(PasswordIs("acct105", "seed-pw")) << "no password in the file: kept";
    EXPECT_TRUE(PasswordIs("acct000", "seed-pw"));
    EXPECT_TRUE(PasswordIs("new149", "np-new149"));

    // Again, with an account the file does not name and a row whose user ID cannot be
    // told: rows that give a password are sent again, and nothing is deleted, since the
    // unreadable row might name the extra account.
    Seed({{"extra", "x", false}});
    const std::string broken = WriteFile("broken.csv", csv + "bad6,0,too,many,fields\n");
    Result again = Ctl({"import", broken, "--delete-missing"});
    EXPECT_EQ(again.code, 1);
    // The stored passwords are not compared with the file's, so a row that gives one counts as
    // modified: the 150 new accounts and acct100 to acct104 make 155. Of the 140 older rows 135
    // give none and are unchanged. The seven refusals from before and the new row make 8.
    EXPECT_EQ(again.out, "added 0, modified 155, deleted 0, refused 8, unchanged 135\n");
    EXPECT_NE(again.err.find(":300: has 5 fields, the header 4"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("no account is deleted"), std::string::npos) << again.err;
    // The file without the unreadable row is used again, so the deletion of extra is planned once
    // more, but the dry run only prints it. The code is still 1 because the file has rows to
    // refuse.
    again = Ctl({"import", file, "--delete-missing", "--dry-run"});
    EXPECT_EQ(again.code, 1);
    // The line ends on both sides make this match a whole line of the plan, not a part of a longer
    // one.
    EXPECT_NE(again.out.find("\ndelete extra\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("modify acct100 (password)\n"), std::string::npos) << again.out;
    EXPECT_EQ(Accounts().size(), expected.size() + 1) << "a dry run changes nothing";
}

TEST_F(CtlServer, ExportImportExportChangesNothingWhateverTheBytes) {
    Seed({
        {"yamada", Sjis("山田 太郎"), false},
        {"kyoyu", Sjis("共有端末, \"受付\""), true},
        {"soba", "\x83\x5C\x95\x5C", false},         // ソ表: trail bytes 0x5C
        {"second-form", "\x87\x90\x81\xE0", false},  // two forms of one character
        {"ibm", "\xED\x40\xFA\x5C", false},          // the same character twice over
        {"no-char",
         "a\x80"
         "b\xFD\xFF",
         false},                                  // bytes of no character
        {"lead-end", "x\x81", false},             // a lead byte alone at the end
        {"slashes", "C:\\temp\\x41\\\\", false},  // backslashes, one before x41
        {"controls", "tab\there\x7F", false},
        {" spaced ", " lead and trail ", true},
        {"kana\xB1\xB2", "\xB6\xC5", false},  // half-width katakana
        {"id\x80\x87\x90", "", false},        // odd bytes in the user ID too
    });
    const std::vector<Account> before = Accounts();
    // If Seed stopped early, the counts below would mislead, so the test ends here unless all
    // twelve accounts are on the server.
    ASSERT_EQ(before.size(), 12u);

    for (const char* encoding : {"utf-8", "cp932"}) {
        SCOPED_TRACE(encoding);
        const std::string first = dir.File(std::string("first-") + encoding + ".csv");
        const std::string second = dir.File(std::string("second-") + encoding + ".csv");
        Result r = Ctl({"--encoding", encoding, "export", first});
        ASSERT_EQ(r.code, 0) << r.err;
        // With --delete-missing a user ID that came back with even one byte changed would show up
        // twice, as a new account without a password and as a deletion. Twelve unchanged therefore
        // means that every ID, name and flag was read back exactly.
        r = Ctl({"--encoding", encoding, "import", first, "--delete-missing"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "added 0, modified 0, deleted 0, refused 0, unchanged 12\n");
        EXPECT_EQ(r.err, "");
        r = Ctl({"--encoding", encoding, "export", second});
        ASSERT_EQ(r.code, 0) << r.err;
        // Comparing the raw bytes of both files also shows that a second export quotes and escapes
        // the same fields in the same way.
        EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second));
        EXPECT_EQ(Accounts(), before);
    }
    // The UTF-8 file is text, with the odd bytes as escapes.
    const std::string utf8 = ReadFileBytes(dir.File("first-utf-8.csv"));
    // Two forms of one character stay apart: the bytes 87 90 are written as escapes and 81 E0 as
    // the character itself, since the character alone could not tell which bytes to restore.
    // Backslashes are doubled only where needed: the one before temp stays single, the one before
    // x41 is doubled so that it is not read as an escape, and the final two become three.
    for (const char* line :
         {"yamada,山田 太郎,0\n", "kyoyu,\"共有端末, \"\"受付\"\"\",1\n", "soba,ソ表,0\n",
          "second-form,\\x87\\x90≒,0\n", "no-char,a\\x80b\\xFD\\xFF,0\n",
          "slashes,C:\\temp\\\\x41\\\\\\,0\n", "controls,tab\\x09here\\x7F,0\n",
          "\" spaced \",\" lead and trail \",1\n", "id\\x80\\x87\\x90,,0\n"}) {
        EXPECT_NE(utf8.find(line), std::string::npos) << line << "\n" << utf8;
    }
    // The code page 932 file holds the names' own bytes.
    EXPECT_NE(
        ReadFileBytes(dir.File("first-cp932.csv")).find("yamada," + Sjis("山田 太郎") + ",0\n"),
        std::string::npos);

    // An edited file gives back the edit and nothing else.
    std::string edited = utf8;
    // The name stands once in the file, so this edits the row of yamada only.
    edited.replace(edited.find("山田 太郎"), std::string("山田 太郎").size(), "山田 花子");
    const Result r = Ctl({"import", WriteFile("edited.csv", edited)});
    // The import has no password column and no --delete-missing: the one edited name is sent, and
    // the other eleven accounts match what the server holds.
    EXPECT_EQ(r.out, "added 0, modified 1, deleted 0, refused 0, unchanged 11\n");
    std::vector<Account> after = before;
    for (Account& a : after) {
        if (a.id == "yamada")
            a.name = Sjis("山田 花子");
    }
    EXPECT_EQ(Accounts(), after);
}

// Files as administrators have them: what a Japanese spreadsheet program saves in code
// page 932, "Unicode text" (UTF-16), UTF-8 with a byte order mark. Each is read as what it
// is, whatever --encoding says where a byte order mark decides, and the encoding found is
// named in the plan.
TEST_F(CtlServer, FilesInTheEncodingsSpreadsheetProgramsSave) {
    const std::string maru = "\x87\x40";   // ①
    const std::string taka2 = "\xEE\xE0";  // 髙 in its second form
    const std::string yamada = Sjis("山田");
    // Writes the byte order mark and then each 16-bit unit in the order asked for: the letter u,
    // 0075, becomes 75 00 in little-endian form and 00 75 in big-endian.
    const auto utf16 = [](const std::u16string& text, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : text) {
            const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            // The pair is built from two characters, not from a C string, because for ASCII text
            // one of them is NUL and would end it.
            out += big ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> args;  // before the file
        const char* found;              // as the dry run names it
        Account account;
    } cases[] = {
        {"cp932.csv",
         "user_id,user_name,shared,password\r\n\"sj1\",\"" + yamada + maru + taka2 + ", \"\"" +
             Sjis("受") + "\"\"\",\"1\",\"pw\"\r\n",
         {"--encoding", "cp932"},
         "code page 932",
         {"sj1", yamada + maru + taka2 + ", \"" + Sjis("受") + "\"", true}},
        {"utf16le.txt",
         utf16(u"user_id\tuser_name\tshared\tpassword\r\nle1\t山田①\t0\tpw\r\n", false),
         {},
         "UTF-16 LE (byte order mark), tab-separated",
         {"le1", yamada + maru, false}},
        {"utf16be.csv",
         utf16(u"user_id,user_name,shared,password\nbe1,髙橋,1,pw\n", true),
         {"--encoding", "cp932"},
         "UTF-16 BE (byte order mark)",
         {"be1", Sjis("髙橋"), true}},
        {"bom.csv",
         "\xEF\xBB\xBFuser_id,user_name,shared,password\r\nbom1,山田,0,pw\r\n",
         {"--encoding", "cp932"},  // the mark wins
         "UTF-8 (byte order mark)",
         {"bom1", yamada, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteFile(c.name, c.bytes);
        std::vector<std::string> args = c.args;
        // The dry run option has to be the last argument, since pop_back below takes it off to
        // repeat the same command for real.
        args.insert(args.end(), {"import", file, "--dry-run"});
        Result r = Ctl(args);
        EXPECT_EQ(r.code, 0) << r.err;
        // The naming of the encoding must be the very first line of the output, so it is compared
        // at position 0.
        EXPECT_EQ(r.out.rfind("reading " + file + " as " + c.found + "\n", 0), 0u) << r.out;
        args.pop_back();
        r = Ctl(args);
        EXPECT_EQ(r.code, 0) << r.err;
        // One addition also proves that the dry run before it sent nothing; otherwise the account
        // would already be there and the row would count as modified.
        EXPECT_EQ(r.out, "added 1, modified 0, deleted 0, refused 0, unchanged 0\n") << r.err;
        const std::vector<Account> now = Accounts();
        EXPECT_NE(std::find(now.begin(), now.end(), c.account), now.end());
        EXPECT_TRUE(PasswordIs(c.account.id, "pw"));
    }
    // The imports run without --delete-missing, so each case leaves its account in place and the
    // four add up.
    EXPECT_EQ(Accounts().size(), 4u);
}

// A file that is not valid text in its encoding is refused whole, before any connection,
// with its first bad line and the fix: nothing of it is sent.
TEST_F(CtlServer, AFileNotTextInItsEncodingIsRefusedWhole) {
    // This account is in none of the files, and each run below uses --delete-missing. If any file
    // were accepted, even in part, the account would be at risk, so finding it alone at the end
    // shows that nothing was sent.
    Seed({{"keep", "k", false}});
    const std::string header = "user_id,user_name,shared,password\n";
    // Each file puts the fault after a good header, and in some after a good row, so that a reader
    // sending rows as it goes would be caught. The UTF-16 bytes have an explicit length because of
    // their NULs.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"mixed.csv",
         header + "ok1,山田,0,pw\nok2," + Sjis("山田") + ",0,pw\n",
         {},
         "mixed.csv:3: byte \\x8E is not UTF-8 text: for a file in code page 932"},
        {"cp932-read-as-utf8.csv",
         header + "sj,a" + Sjis("ソ") + ",0,pw\n",
         {},
         "cp932-read-as-utf8.csv:2: byte \\x83 is not UTF-8 text"},
        {"utf8-read-as-cp932.csv",
         header + "u8,山田,0,pw\n",
         {"--encoding", "cp932"},
         "the file is UTF-8 text, not code page 932"},
        {"bad-cp932.csv",
         header + "ok,a,0,pw\nbad,\xFF,0,pw\n",
         {"--encoding", "cp932"},
         "bad-cp932.csv:3: byte \\xFF is not code page 932 text"},
        {"broken-utf16.csv",
         std::string("\xFF\xFEu\0s\0\n\0\x00\xDC"
                     "a\0",
                     12),
         {},
         "broken-utf16.csv:2: half of a surrogate pair"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"import", WriteFile(c.name, c.bytes), "--delete-missing"});
        const Result r = Ctl(args);
        // The code is 2, not the 1 of an import with refused rows, and standard output stays empty
        // because there is no summary to give.
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(Accounts(), (std::vector<Account>{{"keep", "k", false}})) << "nothing was sent";
}

// More than 10 accounts and more than 10% of those listed: asked on a terminal, refused
// without one unless --yes; the dry run says so. The same for delete.
TEST_F(CtlServer, AMassDeletionNeedsAConfirmation) {
    std::vector<Account> many;
    // The IDs run from m100 to m139, all with three digits, so the eleven picked below are simply
    // the first eleven.
    for (int i = 0; i < 40; ++i)
        many.push_back({"m" + std::to_string(100 + i), "n", false});
    Seed(many);
    // A file with a header and no rows names no account, so with --delete-missing it asks for the
    // deletion of every one.
    const std::string headerOnly = WriteFile("empty.csv", "user_id,user_name,shared\n");
    std::string someIds;
    for (int i = 0; i < 11; ++i)
        someIds += "m" + std::to_string(100 + i) + "\n";

    // The dry run succeeds without a confirmation, as it deletes nothing, but it tells that the
    // real run would ask.
    Result r = Ctl({"import", headerOnly, "--delete-missing", "--dry-run"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("would delete 40 of the 40 accounts: the run asks to confirm"),
              std::string::npos)
        << r.out;
    // RunCtl starts the program in a new session without a controlling terminal, so there is
    // nobody to ask and the run stops with code 2 before it deletes.
    r = Ctl({"import", headerOnly, "--delete-missing"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("not deleting 40 of the 40 accounts of 127.0.0.1 port"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("give --yes"), std::string::npos);
    // Eleven is the smallest count that needs a confirmation: it is more than ten, and more than
    // the 4 that are a tenth of 40. The IDs can come from standard input because the administrator
    // password comes from a file.
    r = CtlWith({"delete", "-"}, someIds);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("not deleting 11 of the 40 accounts"), std::string::npos) << r.err;
    EXPECT_EQ(Accounts().size(), 40u) << "nothing deleted without --yes";

    // Ten are no mass deletion; nor are 11 of more than 110.
    r = Ctl(
        {"delete", "m100", "m101", "m102", "m103", "m104", "m105", "m106", "m107", "m108", "m109"});
    // These ten are a quarter of the accounts, yet the run asks for nothing, since both conditions
    // must hold. Thirty accounts remain for the terminal runs.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "deleted 10, refused 0\n");

    // On a terminal the question is asked; "yes" goes on, anything else stops.
    const ctl_test::Run onTerminal{{"import", headerOnly, "--delete-missing"}, Env(), {}, {}};
    // A refusal on the terminal gives code 1, unlike the 2 of a run that could not ask. The
    // question is looked for in r.out, since a terminal shows both output streams together.
    r = ctl_test::RunOnTerminal(onTerminal, {"no"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("This deletes 30 of the 30 accounts of 127.0.0.1 port"), std::string::npos)
        << r.out;
    EXPECT_EQ(Accounts().size(), 30u);
    // The same command as before, with the answer as the only difference, so the deletion can be
    // put down to the "yes".
    r = ctl_test::RunOnTerminal(onTerminal, {"yes"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("deleted 30"), std::string::npos) << r.out;
    EXPECT_TRUE(Accounts().empty());

    // The accounts are added again because the run before removed them all; --yes then has the
    // same forty to delete without a terminal.
    Seed(many);
    r = Ctl({"import", headerOnly, "--delete-missing", "--yes"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "added 0, modified 0, deleted 40, refused 0, unchanged 0\n");
}

// Named servers in the configuration file, the password file's checks, standard input.
TEST_F(CtlServer, NamedServersPasswordFilesAndStandardInput) {
    const std::string config = dir.File("config-home");
    // The program looks for tavrelctl/config below XDG_CONFIG_HOME, so the folder between has to
    // be made first.
    std::filesystem::create_directories(config + "/tavrelctl");
    std::ofstream(config + "/tavrelctl/config")
        << "# servers\n[local]\nserver = 127.0.0.1\nport = " << server.port()
        << "\npassword-file = " << dir.File("admin-pw")
        << "\n\n[nowhere]\nserver = 127.0.0.1\nport = 1\npassword-file = " << dir.File("admin-pw")
        << "\n[open]\nserver = 127.0.0.1\nport = " << server.port()
        << "\npassword-file = " << dir.File("open-pw") << "\n";
    // The file holds the right password, so the refusal of the server named open can come only
    // from the file's permissions, which are widened next.
    WriteFile("open-pw", std::string(kAdminPassword) + "\n");
    std::filesystem::permissions(dir.File("open-pw"), std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    WriteFile("empty-pw", "");
    const std::string home = "XDG_CONFIG_HOME=" + config;
    // Takes out the fixture's three variables so that the configuration file alone, plus what a
    // case adds through the lambda below, decides which server and password are used.
    const std::vector<std::string> none = {
        home, "-TAVREL_SERVER=", "-TAVREL_PORT=", "-TAVREL_ADMIN_PASSWORD_FILE="};
    Seed({{"s1", "one", false}, {"s2", "two", true}});
    const std::string folder = dir.File("folder");
    std::filesystem::create_directories(folder);
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> env = none;
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    };
    // Some cases depend on those before them: s3 is first refused in a dry run for want of a
    // password, then added, then deleted. An empty env means the fixture's own variables. The
    // server named nowhere has port 1, so its successful list shows that --port wins, and its
    // failing one that the port in the file is otherwise used.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string input;
        int code;
        std::string out;  // exact; "*" for any
        std::string err;  // a part; empty for none
    } cases[] = {
        {{"--server", "local", "list", "--format", "tsv"},
         with({}),
         "",
         0,
         "s1\tone\t0\ns2\ttwo\t1\n",
         ""},
        {{"list", "--format", "tsv", "--fields", "user_id"},
         with({"TAVREL_PROFILE=local"}),
         "",
         0,
         "s1\ns2\n",
         ""},
        {{"--port", std::to_string(server.port()), "--server", "nowhere", "list", "--format", "tsv",
          "--fields", "id"},
         with({}),
         "",
         0,
         "s1\ns2\n",
         ""},  // --port wins over the named server's
        {{"--server", "nowhere", "list"}, with({}), "", 3, "", "no connection to 127.0.0.1 port 1"},
        {{"list"},
         with({"TAVREL_PROFILE=missing"}),
         "",
         2,
         "",
         "TAVREL_PROFILE names missing, which " + config + "/tavrelctl/config does not hold"},
        {{"list"}, with({}), "", 2, "", "no server: give --server HOST or NAME"},
        {{"--server", "open", "list"},
         with({}),
         "",
         2,
         "",
         "the password file of open " + dir.File("open-pw") +
             " may be read by others than its owner: make it yours alone (chmod 600)"},
        {{"list"},
         {"TAVREL_ADMIN_PASSWORD_FILE=" + dir.File("open-pw")},
         "",
         2,
         "",
         "may be read by others than its owner"},
        {{"list"},
         {"TAVREL_ADMIN_PASSWORD_FILE=" + dir.File("empty-pw")},
         "",
         2,
         "",
         "TAVREL_ADMIN_PASSWORD_FILE " + dir.File("empty-pw") + " is empty"},
        {{"list"},
         {"TAVREL_ADMIN_PASSWORD_FILE=/dev/zero"},
         "",
         2,
         "",
         "cannot read TAVREL_ADMIN_PASSWORD_FILE /dev/zero: it is larger than 64 KiB"},
        {{"list"}, {"TAVREL_ADMIN_PASSWORD_FILE=" + folder}, "", 2, "", "it is a folder"},
        {{"list"},
         {"TAVREL_ADMIN_PASSWORD_FILE=-"},
         std::string(kAdminPassword) + "\n",
         0,
         "*",
         ""},
        {{"import", "-"},
         {"TAVREL_ADMIN_PASSWORD_FILE=-"},
         "",
         2,
         "",
         "standard input cannot give both"},
        // Standard input: an import file, user IDs to delete, a new password.
        {{"import", "-", "--dry-run"},
         {},
         "user_id,user_name,shared\r\ns1,one,0\r\ns3,x,0\r\n",
         1,
         "reading standard input as UTF-8\ndry run, nothing sent: would have added 0, modified 0, "
         "deleted 0, refused 1, unchanged 1\n",
         "standard input:3: new account s3 has no password"},
        {{"add", "s3", "--password-file", "-"}, {}, "pw-s3\n", 0, "", "added s3"},
        {{"delete", "-"},
         {},
         "s3\r\n\r\nnobody\n",
         1,
         "deleted 1, refused 1\n",
         "delete nobody: the server has no such account"},
        {{"import", folder}, {}, "", 2, "", "cannot read " + folder + ": it is a folder"},
        {{"export", folder},
         {},
         "",
         2,
         "",
         "cannot write " + folder + ": it is a folder: name a file in it"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        // The environment is passed third and the input second, the other way round from the
        // members of a case.
        const Result r = CtlWith(c.args, c.input, c.env);
        EXPECT_EQ(r.code, c.code) << shown << "\n" << r.err;
        if (c.out != "*") {
            EXPECT_EQ(r.out, c.out) << shown;
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << shown;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << "\n" << r.err;
        }
    }
    // Neither the dry run nor any of the failing commands may have touched the password given by
    // Seed.
    EXPECT_TRUE(PasswordIs("s1", "seed-pw"));
    // The account s3 came and went within the cases, so the list is back to the two seeded ones.
    EXPECT_EQ(Accounts(), (std::vector<Account>{{"s1", "one", false}, {"s2", "two", true}}));
}

// Output for programs: JSON with its own escapes and a marker of the \xHH fields, the
// columns chosen, code page 932 for a pipe, a byte order mark for spreadsheets, and a
// write that fails is a failure.
TEST_F(CtlServer, OutputForProgramsAndSpreadsheets) {
    Seed({{"t1", "tab\there\x01", false}, {"t2\x80", Sjis("山田"), true}});
    Result r = Ctl({"list", "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // JSON has escapes of its own for control characters, so the tab and the byte 01 are written
    // with them and the field is not marked. The byte 80 is no character, so it becomes the text
    // \x80, whose backslash JSON doubles, and "escaped" names user_id so that a program can tell
    // it from a typed backslash.
    EXPECT_EQ(r.out,
              "[\n"
              "  {\"user_id\": \"t1\", \"user_name\": \"tab\\there\\u0001\", \"shared\": false, "
              "\"escaped\": []},\n"
              "  {\"user_id\": \"t2\\\\x80\", \"user_name\": \"山田\", \"shared\": true, "
              "\"escaped\": [\"user_id\"]}\n"
              "]\n");
    // The columns come in the order asked for, not the usual one. The names id and name are
    // accepted as short forms, but the csv header still says user_id. The messages below print the
    // second argument, so each case needs at least two.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"list", "--fields", "shared,user_id"}, "SHARED  USER ID\n        t1\nyes     t2\\x80\n"},
        {{"list", "--no-headers", "--fields", "name"}, "tab\\x09here\\x01\n山田\n"},
        {{"list", "--format", "csv", "--no-headers"}, "t1,tab\\x09here\\x01,0\nt2\\x80,山田,1\n"},
        {{"list", "--format", "csv", "--fields", "id"}, "user_id\nt1\nt2\\x80\n"},
        {{"--encoding", "cp932", "list", "--format", "tsv", "--fields", "name"},
         "tab\\x09here\\x01\n" + Sjis("山田") + "\n"},
        {{"export", "--bom"},
         "\xEF\xBB\xBFuser_id,user_name,shared\nt1,tab\\x09here\\x01,0\nt2\\x80,山田,1\n"},
    };
    for (const auto& c : cases) {
        r = Ctl(c.args);
        EXPECT_EQ(r.code, 0) << c.args[1] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
    }
    // What export --bom writes comes back unchanged: the mark is not part of the header.
    const std::string bom = dir.File("bom.csv");
    ASSERT_EQ(Ctl({"export", bom, "--bom"}).code, 0);
    // Were the mark taken as part of the first column's name, the header would not hold user_id
    // and the import would stop with code 2.
    r = Ctl({"import", bom, "--delete-missing"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "added 0, modified 0, deleted 0, refused 0, unchanged 2\n");
    // A byte order mark has no meaning in code page 932, so asking for both is refused as a usage
    // error.
    EXPECT_EQ(Ctl({"--encoding", "cp932", "export", "--bom"}).code, 2);

    for (const char* command : {"list", "export"}) {
        // The device /dev/full accepts being opened and then fails each write for want of space,
        // so the error appears only when output is written. A program that ignored this would end
        // with 0 and lose the list.
        r = CtlWith({command}, "", {}, "/dev/full");
        EXPECT_EQ(r.code, 2) << command;
        EXPECT_NE(r.err.find("cannot write standard output: No space left on device"),
                  std::string::npos)
            << r.err;
    }
}

// Messages: a typo names the command meant, a port out of range is a usage error, and each
// command's help ends with two examples.
TEST_F(CtlServer, UsageMessagesAndHelp) {
    // The expectation for xyzzy ends in a line feed right after the quote, which proves that no
    // suggestion is made when no command is close. The other messages may be followed by more
    // text.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"lsit"}, "unknown command 'lsit'; did you mean 'list'?"},
        {{"delte", "u1"}, "did you mean 'delete'?"},
        {{"imp", "a.csv"}, "did you mean 'import'?"},
        {{"xyzzy"}, "unknown command 'xyzzy'\n"},
        {{"import", "a.csv", "--dryrun"}, "unknown option --dryrun; did you mean '--dry-run'?"},
        {{"--port", "70000", "list"}, "port 70000 is not a TCP port: give 1 to 65535"},
        {{"--port", "0", "list"}, "port 0 is not a TCP port"},
        {{"completion", "tcsh"}, "completion takes one shell: bash, zsh, fish or powershell"},
    };
    for (const auto& c : cases) {
        const Result r = Ctl(c.args);
        EXPECT_EQ(r.code, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The names come from the program's own table, so a command added there is checked here
    // without an edit and fails until its help has examples.
    for (const std::string& command : ctl::CommandNames()) {
        const Result r = Ctl({command, "--help"});
        EXPECT_EQ(r.code, 0);
        const std::size_t at = r.out.rfind("\nExamples:\n");
        ASSERT_NE(at, std::string::npos) << command;
        // Eleven is the length of the heading with its line feed before and after, so the text
        // starts at the first example. Exactly two line feeds after it mean two one-line examples
        // with nothing behind them.
        const std::string examples = r.out.substr(at + 11);
        EXPECT_EQ(std::count(examples.begin(), examples.end(), '\n'), 2) << examples;
        EXPECT_EQ(examples.rfind("  tavrelctl ", 0), 0u) << examples;
    }
}

// The completion scripts in their shells: commands, options, values, and the user IDs of
// delete and modify from a quick list of the configured server. bash with the
// bash-completion package and without it.
TEST_F(CtlServer, CompletionInEachShell) {
    // Two of the IDs begin with al and one with b, so the cases below can show that the prefix is
    // used to choose among them.
    Seed({{"alpha", "a", false}, {"albert", "b", false}, {"beta", "c", false}});
    std::map<std::string, std::string> scripts;
    for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
        const Result r = Ctl({"completion", shell});
        ASSERT_EQ(r.code, 0) << r.err;
        scripts[shell] = WriteFile(std::string("completion.") + shell, r.out);
    }
    const std::string bin = std::filesystem::path(TAVRELCTL_BIN).parent_path().string();
    // The completion scripts call tavrelctl by name to get the user IDs, so the folder of the
    // tested executable comes first, ahead of one that may be installed.
    const std::string path = "PATH=" + bin + ":/usr/bin:/bin";
    const auto shell = [&](const std::string& program, std::vector<std::string> args) {
        ctl_test::Run run{std::move(args), Env(), {}, {}};
        // A variable given here replaces the inherited one of the same name, so the shell sees
        // this PATH and not the one the tests were started with.
        run.env.push_back(path);
        run.program = program;
        return RunCtl(run);
    };
    // The candidates for `line`, sorted and joined by spaces.
    const auto joined = [](std::string text) {
        std::vector<std::string> words;
        std::size_t start = 0;
        // Only text closed by a line feed counts as a word; the loop ends at the last one.
        for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
            std::string w = text.substr(start, lf - start);
            w = w.substr(0, w.find('\t'));  // fish adds a description after a tab
            if (!w.empty())
                words.push_back(w);
        }
        // The shells offer candidates in orders of their own, so both sides are compared in sorted
        // form.
        std::sort(words.begin(), words.end());
        std::string out;
        for (const std::string& w : words)
            out += (out.empty() ? "" : " ") + w;
        return out;
    };
    // Sets the variables that bash would set for a completion function, then calls it. For
    // "tavrelctl li" there are two words and the index of the current one is 1. A line ending in a
    // space gets an empty last word, as read drops the space, so "tavrelctl list --format " has
    // four words and the index 3.
    const std::string bashRun =
        "source \"$1\"; read -ra COMP_WORDS <<<\"$2\"; [[ $2 == *' ' ]] && COMP_WORDS+=('');"
        " COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=$2; COMP_POINT=${#2};"
        " _tavrelctl; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const struct {
        std::string line, want;
    } cases[] = {
        {"tavrelctl ", "add completion delete export help import list modify passwd"},
        {"tavrelctl li", "list"},
        {"tavrelctl --port 4180 list --s", "--server --shared --sort"},
        {"tavrelctl list --format ", "csv json table tsv"},
        {"tavrelctl import a.csv --d", "--delete-missing --dry-run"},
        {"tavrelctl delete al", "albert alpha"},
        {"tavrelctl modify b", "beta"},
        {"tavrelctl completion ", "bash fish powershell zsh"},
    };
    for (const auto& c : cases) {
        // After -c the first extra argument becomes $0, so the underscore fills that place and the
        // script and the line arrive as $1 and $2.
        const Result plain =
            shell("/bin/bash", {"--norc", "-c", bashRun, "_", scripts["bash"], c.line});
        EXPECT_EQ(joined(plain.out), c.want) << "bash: " << c.line << "\n" << plain.err;
        const Result packaged =
            shell("/bin/bash",
                  {"--norc", "-c", "source /usr/share/bash-completion/bash_completion; " + bashRun,
                   "_", scripts["bash"], c.line});
        EXPECT_EQ(joined(packaged.out), c.want) << "bash-completion: " << c.line << "\n"
                                                << packaged.err;
        // fish can be asked for its candidates directly, so it needs no imitation of its
        // completion variables.
        const Result fish = shell(
            "/usr/bin/fish",
            {"--no-config", "-c", "source $argv[1]; complete -C$argv[2]", scripts["fish"], c.line});
        EXPECT_EQ(joined(fish.out), c.want) << "fish: " << c.line << "\n" << fish.err;
    }
    // zsh: the completion function with the system's builtins as stand-ins that print what
    // would be offered for the word being completed.
    const std::string zshDriver = WriteFile("zsh-driver", R"(compdef() { : }
_files() { : }
_hosts() { : }
compset() { : }
compadd() {
    local -a out
    local arrays=0
    while (( $# )); do
        case $1 in
            -a) arrays=1 ;;
            -S | -P) shift ;;
            --) shift; out+=("$@"); break ;;
            -*) ;;
            *) if (( arrays )); then out+=("${(@P)1}"); else out+=("$1"); fi ;;
        esac
        shift
    done
    local w
    for w in "${out[@]}"; do [[ $w == ${PREFIX}* ]] && print -r -- "$w"; done
}
source $1
words=(${(z)2})
[[ $2 == *' ' ]] && words+=('')
CURRENT=${#words}
PREFIX=${words[CURRENT]}
_tavrelctl
)");
    for (const auto& c : cases) {
        // The option -f keeps the startup files out, so the driver's functions are not replaced by
        // a user's setup.
        const Result r = shell("/usr/bin/zsh", {"-f", zshDriver, scripts["zsh"], c.line});
        EXPECT_EQ(joined(r.out), c.want) << "zsh: " << c.line << "\n" << r.err;
    }
    // zsh: the script registers its function with the completion system.
    const Result zsh = shell("/usr/bin/zsh", {"-f", "-c",
                                              "autoload -Uz compinit && compinit -u -D && "
                                              "source $1 && print -r -- $_comps[tavrelctl]",
                                              "_", scripts["zsh"]});
    EXPECT_EQ(zsh.out, "_tavrelctl\n") << zsh.err;
    // No quick list without a password file: nothing is asked, nothing is shown.
    ctl_test::Run quiet{{"__complete", "ids"}, {"TAVREL_SERVER=127.0.0.1"}, {}, {}};
    const Result none = RunCtl(quiet);
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out + none.err, "");
}

}  // namespace
