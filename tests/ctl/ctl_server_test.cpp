// tavrelctl against a real tavrel-server, run as a user runs it: its commands and their
// results, a large import with every kind of row, and the export/import round trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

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

constexpr char kAdminPassword[] = "admin pw 1";

struct Account {
    std::string id, name;  // code page 932 bytes
    bool shared = false;
    friend bool operator==(const Account&, const Account&) = default;
};

class CtlServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        WriteFile("admin-pw", std::string(kAdminPassword) + "\n");
        WriteFile("pw-1", "pw-1\n");
        g_strServer = "127.0.0.1";
        g_nPort = server.port();
        g_strAdminPassword = kAdminPassword;
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
        return path;
    }
    std::string ReadFileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> Env() {
        return {"TAVREL_SERVER=127.0.0.1", "TAVREL_PORT=" + std::to_string(server.port()),
                "TAVREL_ADMIN_PASSWORD_FILE=" + dir.File("admin-pw")};
    }
    Result Ctl(std::vector<std::string> args) { return RunCtl({std::move(args), Env(), {}, {}}); }

    // The server's accounts, read over the protocol by this process.
    std::vector<Account> Accounts() {
        testing_support::RecordingPresenter quiet;
        CAdminSocket s;
        EXPECT_EQ(s.ConnectToServer(), 1);
        EXPECT_EQ(s.Login(), 1);
        s.RequestUserList();
        s.Close();
        std::vector<Account> out;
        for (int i = 0; i < UserList.GetSize(); ++i) {
            const UserRecordView r = UserList.View(i);
            out.push_back({std::string(r.userId), std::string(r.userName), r.shared == 1});
        }
        return out;
    }
    // Adds accounts over the protocol, with raw bytes the command line could not type.
    void Seed(const std::vector<Account>& accounts, const std::string& password = "seed-pw") {
        testing_support::RecordingPresenter quiet;
        for (const Account& a : accounts) {
            CAdminSocket s;
            ASSERT_EQ(s.ConnectToServer(), 1);
            ASSERT_EQ(s.Login(), 1);
            ASSERT_EQ(s.RequestAddUser(CString(a.id), CString(password), CString(a.name),
                                       a.shared ? 1 : 0),
                      1)
                << a.id;
        }
        ASSERT_TRUE(quiet.texts.empty());
    }

    bool PasswordIs(const std::string& userId, const std::string& password) {
        return e2e::ServerPasswordIs(dir.File("accounts.db"), userId, password);
    }

    e2e::TempDir dir;
    e2e::ServerProcess server{dir, kAdminPassword};
};

TEST_F(CtlServer, CommandsAndTheirResults) {
    const std::string pw = dir.File("pw-1");
    WriteFile("pw-2", "second pw\r\n");
    WriteFile("admin-pw-2", "admin pw 2\n");
    WriteFile("two-lines", "a\nb\n");
    const struct Step {
        std::vector<std::string> args;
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
         "add u1: refused by the server: \"指定のユーザは既に登録されているか、システム予約のユーザ名です。"
         "127.0.0.1\"\n"},
        {{"add", "admin", "--password-file", pw}, 1, "", "add admin: refused by the server: \"指定のユーザ"},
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
        if (s.err.empty()) {
            EXPECT_EQ(r.err, "") << shown;
        } else {
            EXPECT_NE(r.err.find(s.err), std::string::npos) << shown << "\n" << r.err;
        }
    }
    EXPECT_TRUE(PasswordIs("u1", "second pw")) << "one line end (CR LF) is dropped";
    // The new administrator password serves the next run.
    WriteFile("admin-pw", "admin pw 2\n");
    EXPECT_EQ(Ctl({"list", "--format", "tsv"}).out, "u1\t山田 次郎\t0\n");
}

TEST_F(CtlServer, ImportOfHundredsOfAccountsWithEveryKindOfRow) {
    // On the server: acct000..acct149. The file keeps 100 as they are, changes 40 (5 of
    // them with a new password), leaves out 10, adds 150 and holds rows to refuse.
    std::vector<Account> before;
    for (int i = 0; i < 150; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "acct%03d", i);
        before.push_back({id, Sjis(("名前" + std::to_string(i)).c_str()), i % 3 == 0});
    }
    Seed(before);
    std::string csv = "user_id,shared,user_name,password\n";
    std::vector<Account> expected;
    for (int i = 0; i < 140; ++i) {
        Account a = before[static_cast<std::size_t>(i)];
        std::string name = "名前" + std::to_string(i);
        std::string password;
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
    std::sort(expected.begin(), expected.end(),
              [](const Account& a, const Account& b) { return a.id < b.id; });
    EXPECT_EQ(Accounts(), expected);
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
    EXPECT_EQ(again.out, "added 0, modified 155, deleted 0, refused 8, unchanged 135\n");
    EXPECT_NE(again.err.find(":300: has 5 fields, the header 4"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("no account is deleted"), std::string::npos) << again.err;
    again = Ctl({"import", file, "--delete-missing", "--dry-run"});
    EXPECT_EQ(again.code, 1);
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
    ASSERT_EQ(before.size(), 12u);

    for (const char* encoding : {"utf-8", "cp932"}) {
        SCOPED_TRACE(encoding);
        const std::string first = dir.File(std::string("first-") + encoding + ".csv");
        const std::string second = dir.File(std::string("second-") + encoding + ".csv");
        Result r = Ctl({"--encoding", encoding, "export", first});
        ASSERT_EQ(r.code, 0) << r.err;
        r = Ctl({"--encoding", encoding, "import", first, "--delete-missing"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "added 0, modified 0, deleted 0, refused 0, unchanged 12\n");
        EXPECT_EQ(r.err, "");
        r = Ctl({"--encoding", encoding, "export", second});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second));
        EXPECT_EQ(Accounts(), before);
    }
    // The UTF-8 file is text, with the odd bytes as escapes.
    const std::string utf8 = ReadFileBytes(dir.File("first-utf-8.csv"));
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
    edited.replace(edited.find("山田 太郎"), std::string("山田 太郎").size(), "山田 花子");
    const Result r = Ctl({"import", WriteFile("edited.csv", edited)});
    EXPECT_EQ(r.out, "added 0, modified 1, deleted 0, refused 0, unchanged 11\n");
    std::vector<Account> after = before;
    for (Account& a : after) {
        if (a.id == "yamada")
            a.name = Sjis("山田 花子");
    }
    EXPECT_EQ(Accounts(), after);
}

}  // namespace
