// The four commands of the main window: their checks, Cancel paths, the selected row, a
// refused login on either connection, the requests they send and what follows a refusal.
#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <optional>

#include "admin_window.h"

namespace admin_test {
namespace {

// Tests address these records by row number. Row 0 has the flag 1, row 1 has a user ID outside
// ASCII, row 2 has a flag that is neither 0 nor 1, and row 3 has an empty password, which the
// check for an empty password in Modify needs.
const std::vector<Record> kList = {
    {"u1", "pw1", "user one", 1},
    {Sjis("山田"), "pw2", Sjis("山田太郎"), 0},
    {"sato", "pw3", Sjis("佐藤花子"), 2},
    {"nopw", "", "no password", 0},
};

// The text is the same as that of the mismatch check, so a test that expects it also types equal
// passwords and looks at the recorded connections to show that the login really went out.
const std::string kLoginRefused = Sjis("パスワードが一致しません");
const std::string kMismatch = Sjis("パスワードが一致しません");
const std::string kSelectUser = Sjis("ユーザを選択してください。");

// What the administrator does in a dialog: the fields to type (others stay as opened),
// the shared box's state, and the button that ends it.
struct Input {
    // The cases fill this struct by position, so the order of the members matters. An unset
    // optional leaves the field as the dialog opened it, while an empty string clears it.
    std::optional<std::string> password, confirm, userId, userName;  // UTF-8
    std::optional<bool> shared;
    const char* button = "IDOK";
};

// Types `text` into `field`; a text with a control character (a line end) can only have
// been pasted, so it is pasted.
void Enter(gui_test::DialogHandle& d, const char* field, const std::string& text) {
    // The cast matters because the text is UTF-8: where char is signed, the bytes of Japanese text
    // are negative and would all count as control characters.
    const bool control = std::any_of(text.begin(), text.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (control)
        d.Paste(field, QString::fromStdString(text));
    else
        d.SetText(field, QString::fromStdString(text));
}

// The button comes last because it ends the dialog; nothing could be typed after it.
void Fill(gui_test::DialogHandle& d, const Input& in) {
    const auto set = [&](const char* field, const std::optional<std::string>& text) {
        if (text)
            Enter(d, field, *text);
    };
    set("IDC_PASSWORD", in.password);
    set("IDC_PASSWORD_CONFIRM", in.confirm);
    set("IDC_USER_ID", in.userId);
    set("IDC_USER_NAME", in.userName);
    // A click toggles the box, so it is clicked only when its state differs from the wanted one.
    if (in.shared) {
        auto* box = d.ControlAs<QCheckBox>("IDC_SHARED");
        if (box && box->isChecked() != *in.shared)
            d.Click("IDC_SHARED");
    }
    d.Click(in.button);
}

// Unlike Fill, this types both fields every time, so an empty argument means an emptied field.
void FillPassword(gui_test::DialogHandle& d, const std::string& password,
                  const std::string& confirm, const char* button = "IDOK") {
    Enter(d, "IDC_NEW_PASSWORD", password);
    Enter(d, "IDC_NEW_PASSWORD_CONFIRM", confirm);
    d.Click(button);
}

class Commands : public AdminTest {
protected:
    // Runs one command on the open window: schedules `dialog` for the dialog it opens
    // (none when null), clicks `button`, and returns how often OnPaint ran directly.
    int Command(Window& w, const char* button, const char* dialogName,
                std::function<void(gui_test::DialogHandle&)> dialog) {
        // The dialog is modal and runs inside the click below, so its script must be in place
        // before the click.
        if (dialog)
            driver.OnNextDialog(dialogName, std::move(dialog));
        // The probe has to exist before the click and be read after it, so that it counts just the
        // direct OnPaint calls of this one command.
        DirectPaintProbe probe(w.dlg);
        w.Click(button);
        return probe.DirectCalls();
    }
    int Add(Window& w, const Input& in) {
        // The input is captured by value, so the scheduled callback does not depend on the
        // caller's temporary.
        return Command(w, "IDC_ADD_USER", "IDD_USERINFO",
                       [in](gui_test::DialogHandle& d) { Fill(d, in); });
    }
    int Modify(Window& w, const Input& in) {
        return Command(w, "IDC_MODIFY_USER", "IDD_USERINFO",
                       [in](gui_test::DialogHandle& d) { Fill(d, in); });
    }
    // The result is 0 in the tests below even when the server accepts the change, because this
    // command does not rebuild the rows.
    int ChangePassword(Window& w, const std::string& password, const std::string& confirm,
                       const char* button = "IDOK") {
        return Command(
            w, "IDC_CHANGE_PASSWORD", "IDD_ADMIN_PASSWORD",
            [=](gui_test::DialogHandle& d) { FillPassword(d, password, confirm, button); });
    }
    int Delete(Window& w) { return Command(w, "IDC_DELETE_USER", nullptr, nullptr); }

    // Expects exactly `text` to have been shown since the last call.
    void ExpectOneMessage(const std::string& text) {
        // The whole vector is compared, so a second message fails as surely as a missing one.
        // Clearing it afterwards lets the next call judge its own command alone.
        EXPECT_EQ(boxes.texts, std::vector<std::string>{text});
        boxes.texts.clear();
    }
};

TEST_F(Commands, AddChecksInOrderAndStopsBeforeAnyTraffic) {
    // Cases that break two rules fix the order of the checks: the first has differing passwords
    // and no user ID, and the mismatch wins. The passwords are compared with case, an empty pair
    // passes, and an existing user ID is refused whatever the other fields hold.
    const struct {
        Input in;
        const char* message;
    } cases[] = {
        {{"a", "b", "", "", {}}, "パスワードが一致しません"},
        {{"a", "b", "u9", "n", {}}, "パスワードが一致しません"},
        {{"abc", "ABC", "u9", "", {}}, "パスワードが一致しません"},
        {{"", "", "", "name", {}}, "ユーザ名を指定してください"},
        {{"x", "x", "", "", {}}, "ユーザ名を指定してください"},
        {{"x", "x", "u1", "", {}}, "指定のユーザはすでに存在しています"},
        {{"x", "x", "sato", "other", true}, "指定のユーザはすでに存在しています"},
        {{"", "", "山田", "", {}}, "指定のユーザはすでに存在しています"},
    };
    RunWindow(kList, [&](Window& w) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.message);
            EXPECT_EQ(Add(w, c.in), 0) << "no rebuild after a failed check";
            ExpectOneMessage(Sjis(c.message));
        }
    });
    // The server's record covers the whole test, so a single entry, the fetch at start-up, proves
    // that none of the eight cases connected.
    EXPECT_EQ(server.Connections(), std::vector<std::string>{ListRequest()});
}

TEST_F(Commands, ModifyChecksInOrderAndStopsBeforeAnyTraffic) {
    // Here the empty password is checked before the mismatch. In the first case only the password
    // is cleared and the confirmation still holds pw1, yet the message is about the empty
    // password. In the fifth, x meets the untouched pw1 and is a mismatch. The user ID comes last
    // and must match a listed one exactly, so U1 and a trailing blank are both refused.
    const struct {
        int row;
        Input in;
        const char* message;
    } cases[] = {
        {0, {"", {}, {}, {}, {}}, "パスワードが空です"},
        {0, {"", "", "nosuch", {}, {}}, "パスワードが空です"},
        {3, {}, "パスワードが空です"},
        {0, {"x", "y", {}, {}, {}}, "パスワードが一致しません"},
        {0, {"x", {}, {}, {}, {}}, "パスワードが一致しません"},
        {0, {"x", "y", "nosuch", {}, {}}, "パスワードが一致しません"},
        {0, {{}, {}, "nosuch", {}, {}}, "ユーザ名の変更はできません"},
        {0, {{}, {}, "U1", {}, {}}, "ユーザ名の変更はできません"},
        {0, {{}, {}, "u1 ", {}, {}}, "ユーザ名の変更はできません"},
        {1, {{}, {}, "", {}, {}}, "ユーザ名の変更はできません"},
    };
    RunWindow(kList, [&](Window& w) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.message);
            // The rows are built again from UserList, so each case selects its row in the same
            // state of the window.
            w.Repaint();
            w.Select({c.row});
            EXPECT_EQ(Modify(w, c.in), 0);
            ExpectOneMessage(Sjis(c.message));
        }
    });
    EXPECT_EQ(server.Connections(), std::vector<std::string>{ListRequest()});
}

TEST_F(Commands, PasswordChangeChecksMismatchBeforeEmpty) {
    // The order is the reverse of Modify's: with one field empty the message is about the
    // mismatch, and only two empty fields reach the check for an empty password. Case and a
    // trailing blank count as differences.
    const struct {
        const char* password;
        const char* confirm;
        const char* message;
    } cases[] = {
        {"", "", "パスワードを指定してください"},  {"a", "", "パスワードが一致しません"},
        {"", "a", "パスワードが一致しません"},     {"Abc", "abc", "パスワードが一致しません"},
        {"pw ", "pw", "パスワードが一致しません"},
    };
    RunWindow(kList, [&](Window& w) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.message);
            EXPECT_EQ(ChangePassword(w, c.password, c.confirm), 0);
            ExpectOneMessage(Sjis(c.message));
        }
    });
    EXPECT_EQ(server.Connections(), std::vector<std::string>{ListRequest()});
    // A failed check must leave the password used for later logins alone.
    EXPECT_EQ(g_strAdminPassword, kAdminPassword);
}

TEST_F(Commands, WithoutASelectedRowModifyAndDeleteAskForOne) {
    RunWindow(kList, [&](Window& w) {
        // No dialog is scheduled because the command has to stop before it opens one; the list of
        // shown dialogs below confirms this.
        EXPECT_EQ(Command(w, "IDC_MODIFY_USER", nullptr, nullptr), 0);
        ExpectOneMessage(kSelectUser);
        EXPECT_EQ(Delete(w), 0);
        ExpectOneMessage(kSelectUser);
    });
    EXPECT_EQ(driver.Shown(), std::vector<std::string>{"IDD_ADMIN_DIALOG"}) << "no dialog opened";
    EXPECT_EQ(server.Connections(), std::vector<std::string>{ListRequest()});
}

TEST_F(Commands, CancelRebuildsFromTheUnchangedListExceptForThePasswordChange) {
    RunWindow(kList, [&](Window& w) {
        // Cancel in the user dialog still calls OnPaint once, hence 1, although nothing is sent.
        EXPECT_EQ(Add(w, {"a", "a", "new", "n", true, "IDCANCEL"}), 1);
        w.Select({1});
        EXPECT_EQ(Modify(w, {"x", "x", {}, "changed", {}, "IDCANCEL"}), 1);
        // Escape must take the same path as the Cancel button.
        EXPECT_EQ(Command(w, "IDC_ADD_USER", "IDD_USERINFO",
                          [](gui_test::DialogHandle& d) { d.PressEscape(); }),
                  1);
        EXPECT_EQ(ChangePassword(w, "new", "new", "IDCANCEL"), 0);
        // Repainting from UserList would bring out any typed value, such as the name "changed",
        // that had leaked into the records before Cancel.
        w.Repaint();
        EXPECT_EQ(RowsOf(w.dlg.m_listUsers), RowsFor(kList));
    });
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(server.Connections(), std::vector<std::string>{ListRequest()});
    EXPECT_EQ(g_strAdminPassword, kAdminPassword);
}

TEST_F(Commands, TheLowestSelectedRowCounts) {
    RunWindow(kList, [&](Window& w) {
        // The rows are given out of order on purpose: the command must take row 1 because it is
        // the lowest, not row 2 because it was selected first.
        w.Select({2, 1});
        driver.OnNextDialog("IDD_USERINFO", [](gui_test::DialogHandle& d) {
            EXPECT_EQ(d.Text("IDC_USER_ID"), QString::fromUtf8("山田"));
            EXPECT_EQ(d.Text("IDC_USER_NAME"), QString::fromUtf8("山田太郎"));
            EXPECT_EQ(d.Text("IDC_PASSWORD"), "pw2");
            EXPECT_EQ(d.Text("IDC_PASSWORD_CONFIRM"), "pw2");
            auto* box = d.ControlAs<QCheckBox>("IDC_SHARED");
            EXPECT_TRUE(box && !box->isChecked());
            // Cancel keeps this half of the test off the network, so the connections checked at
            // the end belong to the deletion alone.
            d.Click("IDCANCEL");
        });
        w.Click("IDC_MODIFY_USER");

        // A change takes two connections, one for the request and one for fetching the list, so
        // two sessions are scripted.
        server.Play({Answer(Int32(1)), Answer(ListReply({kList[0], kList[2], kList[3]}))});
        // The selection is made anew because the cancelled dialog has rebuilt the rows. Again row
        // 1 must win over 3 and 2.
        w.Select({3, 1, 2});
        w.Click("IDC_DELETE_USER");
    });
    EXPECT_EQ(server.Connections(),
              (std::vector<std::string>{ListRequest(), Sent(Int32(9) + Line(Sjis("山田"))),
                                        ListRequest()}));
}

TEST_F(Commands, ARefusedLoginOnEitherConnectionIsReportedAndEndsTheCommand) {
    // The request carries user ID, password, name and flag in that order, whereas Input starts
    // with the password and its confirmation.
    const std::string addRequest = Sent(Int32(8) + Line("new") + Line("p") + Line("n") + Int32(0));
    const std::string modifyRequest =
        Sent(Int32(10) + Line("u1") + Line("pw1") + Line("user one") + Int32(1));
    const std::string deleteRequest = Sent(Int32(9) + Line("u1"));
    const std::string login = LoginBytes(kAdminPassword);
    RunWindow(kList, [&](Window& w) {
        // Each command runs twice, once per connection that can be refused. The reply is one that
        // the command takes as success, 0 for an addition and 1 for the other two, so that the
        // second run gets as far as the list fetch.
        const struct {
            const char* name;
            std::function<int()> run;
            std::string reply;  // of the change request on the first connection
            std::string request;
        } commands[] = {
            {"add",
             [&] {
                 return Add(w, {"p", "p", "new", "n", false});
             },
             Int32(0), addRequest},
            {"modify",
             [&] {
                 w.Select({0});
                 return Modify(w, {});
             },
             Int32(1), modifyRequest},
            {"delete",
             [&] {
                 w.Select({0});
                 return Delete(w);
             },
             Int32(1), deleteRequest},
        };
        for (const auto& c : commands) {
            SCOPED_TRACE(c.name);
            // The first connection is refused. The server keeps recording until the client closes,
            // so bytes equal to the bare login prove that no request followed it.
            server.Play({RefuseLogin()});
            EXPECT_EQ(c.run(), 0);
            ExpectOneMessage(kLoginRefused);
            EXPECT_EQ(server.Connections().back(), login);

            // Now the change is accepted and the login of the list fetch is refused. The change
            // has reached the server, but the rows are not rebuilt. UserList must survive this,
            // since the next command still finds u1 in row 0.
            server.Play({Answer(c.reply), RefuseLogin()});
            EXPECT_EQ(c.run(), 0);
            ExpectOneMessage(kLoginRefused);
            const auto seen = server.Connections();
            // The sizes are unsigned, so without this guard a short record would make the index
            // below wrap around.
            ASSERT_GE(seen.size(), 2u);
            EXPECT_EQ(seen[seen.size() - 2], c.request);
            EXPECT_EQ(seen.back(), login);
        }
        server.Play({RefuseLogin()});
        EXPECT_EQ(ChangePassword(w, "next", "next"), 0);
        ExpectOneMessage(kLoginRefused);
        EXPECT_EQ(server.Connections().back(), login);
    });
    // One fetch at start-up, three connections for each of the three commands (one in the first
    // run, two in the second) and one for the password change make 11.
    EXPECT_EQ(server.Connections().size(), 1u + 3 * 3 + 1);
    // No session may be left over, or a command would have made fewer connections than planned.
    EXPECT_EQ(server.Unplayed(), 0u);
    EXPECT_EQ(g_strAdminPassword, kAdminPassword);
}

TEST_F(Commands, AddSendsTheTypedFieldsThenFetchesAndShowsTheList) {
    // These lists differ from what adding a row locally would give: they drop three known users
    // and carry an empty password. Rows that match them can only come from the server's reply.
    const std::vector<Record> afterFirst = {kList[0], {"U1", "", "", 1}};
    const std::vector<Record> afterSecond = {kList[0], {"u1 ", "", Sjis("鈴木"), 0}};
    RunWindow(kList, [&](Window& w) {
        // Differs from u1 only in case: no duplicate; blanks are kept, the name may be empty.
        server.Play({Answer(Int32(0)), Answer(ListReply(afterFirst))});
        driver.OnNextDialog("IDD_USERINFO", [](gui_test::DialogHandle& d) {
            Fill(d, {" p w ", " p w ", "U1", {}, true});
        });
        w.Click("IDC_ADD_USER");
        EXPECT_EQ(RowsOf(w.dlg.m_listUsers), RowsFor(afterFirst));

        // An empty password pair is accepted; a positive reply is success too.
        server.Play({Answer(Int32(7)), Answer(ListReply(afterSecond))});
        EXPECT_EQ(Add(w, {"", "", "u1 ", "鈴木", false}), 1);
    });
    EXPECT_TRUE(boxes.texts.empty());
    // Two additions make five connections: the fetch at start-up, then a request and a fetch for
    // each. The fields arrive with their blanks, and the empty name still takes a line of its own.
    EXPECT_EQ(
        server.Connections(),
        (std::vector<std::string>{
            ListRequest(), Sent(Int32(8) + Line("U1") + Line(" p w ") + Line("") + Int32(1)),
            ListRequest(), Sent(Int32(8) + Line("u1 ") + Line("") + Line(Sjis("鈴木")) + Int32(0)),
            ListRequest()}));
    // The fetch replaces the list instead of appending to it; two fetches of two records each
    // leave two.
    EXPECT_EQ(UserList.GetSize(), 2);
}

TEST_F(Commands, ModifyOfAnUntouchedDialogSendsTheRecordsOwnBytes) {
    // 87 90 and 81 E0 show as the same character; the untouched fields keep their bytes.
    const std::vector<Record> list = {
        {"\x87\x90", "p\x81\xE0", Sjis("日本") + "\x87\x90", 2},
        {"u2", "pw", "two", 1},
        {"u3", "pw3", "three", 0},
    };
    RunWindow(list, [&](Window& w) {
        // Three modifications need six sessions, a reply and a list for each. The list comes back
        // unchanged, so the row numbers stay valid throughout.
        server.Play({Answer(Int32(1)), Answer(ListReply(list)), Answer(Int32(1)),
                     Answer(ListReply(list)), Answer(Int32(1)), Answer(ListReply(list))});
        w.Select({0});
        EXPECT_EQ(Modify(w, {}), 1);
        w.Select({1});
        EXPECT_EQ(Modify(w, {}), 1);
        // The user ID of another account in the list: the request names that account.
        w.Select({1});
        // Row 1 is u2, but the typed u3 is in the list and passes the check. The selected row only
        // supplies the opening values; the typed user ID decides whose record changes.
        EXPECT_EQ(Modify(w, {"new", "new", "u3", "renamed", false}), 1);
    });
    EXPECT_TRUE(boxes.texts.empty());
    // Bytes made again from the shown text would be the same for both pairs, so at least one field
    // would differ here. The flag is the exception: 2 opens the box clear and is sent as 0.
    EXPECT_EQ(
        server.Connections(),
        (std::vector<std::string>{
            ListRequest(),
            Sent(Int32(10) + Line("\x87\x90") + Line("p\x81\xE0") +
                 Line(Sjis("日本") + "\x87\x90") + Int32(0)),
            ListRequest(), Sent(Int32(10) + Line("u2") + Line("pw") + Line("two") + Int32(1)),
            ListRequest(), Sent(Int32(10) + Line("u3") + Line("new") + Line("renamed") + Int32(0)),
            ListRequest()}));
}

TEST_F(Commands, RefusalsOfTheServerAreShownAndTheListIsFetchedAllTheSame) {
    // The messages under test end with the server's address, so it is appended to each expected
    // text. The trailing underscore keeps the name apart from the fixture's server, which is used
    // below.
    const std::string server_ = "127.0.0.1";
    const std::vector<Record> fresh = {{"other", "", "from elsewhere", 0}};
    RunWindow(kList, [&](Window& w) {
        // Only an addition answered with -3 has a message of its own. Modify and Delete take 1 as
        // success, so both 0 and 2 count as failures, though 2 is positive.
        const struct {
            const char* name;
            std::function<int()> run;
            std::int32_t reply;
            const char* message;
        } cases[] = {
            {"add -3",
             [&] {
                 return Add(w, {"p", "p", "new", "", {}});
             },
             -3, "指定のユーザは既に登録されているか、システム予約のユーザ名です。"},
            {"add -1",
             [&] {
                 return Add(w, {"p", "p", "new", "", {}});
             },
             -1, "サーバーでデータ処理に失敗しました。"},
            {"modify 0",
             [&] {
                 // The case before has left UserList with the single fetched record, so the list
                 // and the rows must be restored before u1 can be selected.
                 SetUserList(kList);
                 w.Repaint();
                 w.Select({0});
                 return Modify(w, {});
             },
             0, "サーバーでデータ処理に失敗しました。"},
            {"delete 2",
             [&] {
                 SetUserList(kList);
                 w.Repaint();
                 w.Select({0});
                 return Delete(w);
             },
             2, "サーバーでデータ処理に失敗しました。"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            server.Play({Answer(Int32(c.reply)), Answer(ListReply(fresh))});
            // The result 1 shows that the rows are rebuilt after a refusal too, since the fetch
            // itself succeeded.
            EXPECT_EQ(c.run(), 1);
            ExpectOneMessage(Sjis(c.message) + server_);
            EXPECT_EQ(UserList.GetSize(), 1);
        }
    });
    // The start-up fetch and two connections for each of the four cases make 9; a refusal does not
    // save the second one.
    EXPECT_EQ(server.Connections().size(), 1u + 4 * 2);
}

TEST_F(Commands, PasswordChangeMakesOneConnectionAndLaterLoginsUseTheNewPassword) {
    RunWindow(kList, [&](Window& w) {
        // One session is enough, as a password change is not followed by a list fetch.
        server.Play({Answer(Int32(0))});
        EXPECT_EQ(ChangePassword(w, " new pw ", " new pw "), 0);
        ExpectOneMessage(Sjis("サーバーでデータ処理に失敗しました。") + "127.0.0.1");
        EXPECT_EQ(g_strAdminPassword, kAdminPassword);

        server.Play({Answer(Int32(1))});
        EXPECT_EQ(ChangePassword(w, " new pw ", " new pw "), 0);
        EXPECT_TRUE(boxes.texts.empty()) << "no success message";
        // The new password is taken over only after the reply 1, with its blanks kept.
        EXPECT_EQ(g_strAdminPassword, " new pw ");

        server.Play({Answer(Int32(1)), Answer(ListReply(kList))});
        w.Select({0});
        EXPECT_EQ(Delete(w), 1);
    });
    // Both password requests still log in with the old password, the second because the first was
    // refused. The new login must then appear on both connections of the deletion.
    const std::string newLogin = LoginBytes(" new pw ");
    EXPECT_EQ(server.Connections(),
              (std::vector<std::string>{ListRequest(), Sent(Int32(7) + Line(" new pw ")),
                                        Sent(Int32(7) + Line(" new pw ")),
                                        newLogin + Int32(9) + Line("u1"), newLogin + Int32(11)}));
}

TEST_F(Commands, AfterABrokenRefreshEveryRowStillShowsItsOwnRecord) {
    const std::vector<Record> four = {{"u1", "p1", "one", 0},
                                      {"u2", "p2", "two", 1},
                                      {"u3", "p3", "three", 0},
                                      {"u4", "p4", "four", 0}};
    const std::string reset = Sjis("サーバーとの接続が異常終了しました。");
    const struct {
        const char* name;
        std::function<void(Window&)> run;
        std::string request;
    } commands[] = {
        {"modify",
         [&](Window& w) {
             driver.OnNextDialog("IDD_USERINFO",
                                 [](gui_test::DialogHandle& d) { d.Click("IDOK"); });
             w.Click("IDC_MODIFY_USER");
         },
         Sent(Int32(10) + Line("u1") + Line("p1") + Line("one") + Int32(0))},
        {"delete", [&](Window& w) { w.Click("IDC_DELETE_USER"); }, Sent(Int32(9) + Line("u1"))},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        RunWindow(four, [&](Window& w) {
            // The refresh breaks off after the count 3 and one whole record.
            Session broken =
                Answer(Int32(3) + Line("u2") + Line("p2") + Line("two") + Int32(1) + Line("u3"));
            // The reset comes after u3's user ID but before the rest of its record, so only u2 is
            // complete.
            broken.resetAfterReply = true;
            server.Play({Answer(Int32(1)), broken});
            w.Select({0});
            c.run(w);
            ExpectOneMessage(reset);
            // The count in the reply was 3, but UserList may hold only records that arrived whole.
            // The check also stops this case before it selects a row that might not exist.
            ASSERT_EQ(UserList.GetSize(), 1);
            EXPECT_EQ(RowsOf(w.dlg.m_listUsers), RowsFor({four[1]}))
                << "the rows follow UserList before the window takes input";

            // The row showing u2 is u2's; the next fetch shows the whole list again.
            server.Play({Answer(Int32(1)), Answer(ListReply({four[2], four[3]}))});
            // Row 0 showed u1 before the command. If the old rows had stayed, this deletion would
            // hit a user other than the one displayed.
            w.Select({0});
            w.Click("IDC_DELETE_USER");
            EXPECT_EQ(RowsOf(w.dlg.m_listUsers), RowsFor({four[2], four[3]}));
            EXPECT_TRUE(boxes.texts.empty());
        });
        // The record grows over both windows, so it is read from the end: the change, the broken
        // fetch, the deletion of u2 and the last fetch.
        const auto seen = server.Connections();
        ASSERT_GE(seen.size(), 4u);
        EXPECT_EQ(seen[seen.size() - 4], c.request);
        EXPECT_EQ(seen[seen.size() - 2], Sent(Int32(9) + Line("u2")));
        EXPECT_EQ(seen.back(), ListRequest());
    }
}

TEST_F(Commands, ASelectedRowOutsideUserListIsNoSelectionAndNothingIsSent) {
    RunWindow(kList, [&](Window& w) {
        // Rows and list out of step, as no command leaves them: rows 0-3, one record.
        SetUserList(kList);
        w.Repaint();
        SetUserList({kList[0]});
        // With one record in the list, row 1 is the first index outside it and row 3 lies well
        // beyond.
        for (int row : {3, 1}) {
            SCOPED_TRACE(row);
            w.Select({row});
            EXPECT_EQ(Command(w, "IDC_MODIFY_USER", nullptr, nullptr), 0);
            ExpectOneMessage(kSelectUser);
            w.Select({row});
            EXPECT_EQ(Delete(w), 0);
            ExpectOneMessage(kSelectUser);
        }
    });
    EXPECT_EQ(driver.Shown(), std::vector<std::string>{"IDD_ADMIN_DIALOG"}) << "no dialog opened";
    EXPECT_EQ(server.Connections(), std::vector<std::string>{ListRequest()});
}

TEST_F(Commands, FieldsThatCannotTravelAsOneLineAreRefusedBeforeAnyConnection) {
    const std::string notSendable = Sjis("改行文字または NUL 文字を含む項目は送信できません。");
    RunWindow(kList, [&](Window& w) {
        // Each field is sent as a line ended by CR LF, so a line end inside it would split it and
        // shift the fields after it. CR alone and LF alone are covered as well as the pair. The
        // password pairs are equal, so the mismatch check cannot be what stops them.
        const struct {
            const char* name;
            std::function<int()> run;
        } cases[] = {
            {"add: user ID",
             [&] {
                 return Add(w, {"p", "p", "new\r\n", "n", {}});
             }},
            {"add: password",
             [&] {
                 return Add(w, {"p\n", "p\n", "new", "n", {}});
             }},
            {"add: user name",
             [&] {
                 return Add(w, {"p", "p", "new", "a\rb", {}});
             }},
            {"modify: password",
             [&] {
                 w.Select({0});
                 return Modify(w, {"x\r", "x\r", {}, {}, {}});
             }},
            {"modify: user name",
             [&] {
                 w.Select({1});
                 return Modify(w, {{}, {}, {}, "\n", {}});
             }},
            {"password change", [&] { return ChangePassword(w, "new\r\n", "new\r\n"); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.run(), 0);
            ExpectOneMessage(notSendable);
        }
    });
    EXPECT_EQ(server.Connections(), std::vector<std::string>{ListRequest()});
    EXPECT_EQ(g_strAdminPassword, kAdminPassword);
}

TEST_F(Commands, APlatformFailureEndsTheCommandWithOneMessageAndTheWindowGoesOn) {
    RunWindow(kList, [&](Window& w) {
        // The list reply breaks off after its first record.
        Session broken = Answer(Int32(3) + Line("a") + Line("p") + Line("n") + Int32(0) + "par");
        // This is an orderly end of the stream, not a reset, and it has a message of its own. The
        // count promises three records; one is whole and "par" is the start of the next.
        broken.endAfterReply = true;
        server.Play({Answer(Int32(0)), broken});
        EXPECT_EQ(Add(w, {"p", "p", "new", "", {}}), 0) << "OnPaint is not called";
        ExpectOneMessage(Sjis("サーバーとの接続が切断されました。"));
        // The rows show the one whole record even though OnPaint was not called directly.
        EXPECT_EQ(RowsOf(w.dlg.m_listUsers), RowsFor({{"a", "p", "n", 0}}));

        // Still usable.
        server.Play({Answer(Int32(0)), Answer(ListReply(kList))});
        // The same user ID can be added again because the broken fetch has left only user a in the
        // list.
        EXPECT_EQ(Add(w, {"p", "p", "new", "", {}}), 1);
        EXPECT_TRUE(boxes.texts.empty());
        w.Repaint();
        EXPECT_EQ(RowsOf(w.dlg.m_listUsers), RowsFor(kList));
    });
    // The start-up fetch plus two connections for each of the two additions.
    EXPECT_EQ(server.Connections().size(), 5u);
}

}  // namespace
// With no server or port 0 the start-up and every command say so once and send nothing
// (the window opens without columns all the same).
TEST_F(Commands, NoServerOrPortZeroSaysSoOnceInEveryCommandAndSendsNothing) {
    const std::string cannotConnect = Sjis("サーバーと接続できません");
    // A server name made of a blank counts as none. That case keeps the live port, so the name
    // alone must stop the connection; the second has a usable name and only the port stops it.
    const struct {
        const char* server;
        bool portZero;
    } settings[] = {{" ", false}, {"127.0.0.1", true}, {"", true}};
    for (const auto& s : settings) {
        SCOPED_TRACE(std::string("server '") + s.server + "'" + (s.portZero ? ", port 0" : ""));
        g_strServer = s.server;
        g_nPort = s.portZero ? 0 : server.port();
        boxes.texts.clear();
        RunWindowAsScripted([&](Window& w) {
            ExpectOneMessage(cannotConnect);
            EXPECT_EQ(w.dlg.m_listUsers.GetColumnCount(), 0);
            // The fields pass all checks of the command, so the message can only come from the
            // attempt to connect. It must appear once, not again for a list fetch.
            Add(w, {"pw", "pw", "u9", "n", {}});
            ExpectOneMessage(cannotConnect);
            ChangePassword(w, "new", "new");
            ExpectOneMessage(cannotConnect);
            // Rows to select (and a column to select them in), as no fetch could give them.
            w.dlg.m_listUsers.InsertColumn(0, "ID");
            SetUserList(kList);
            w.Repaint();
            w.Select({0});
            // The untouched dialog of row 0 holds a valid record, so this command too gets as far
            // as connecting.
            Modify(w, {});
            ExpectOneMessage(cannotConnect);
            w.Select({0});
            Delete(w);
            ExpectOneMessage(cannotConnect);
        });
    }
    // One check after the loop covers all three settings, as the server's record is never cleared.
    EXPECT_TRUE(server.Connections().empty());
}

}  // namespace admin_test
