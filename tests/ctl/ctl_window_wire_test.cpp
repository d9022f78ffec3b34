// tavrelctl and the window send the same bytes for the same operation: each change is run
// through the window's dialogs and through tavrelctl against the same scripted server, and
// the connections that carry the change are compared byte for byte.
#include <QCheckBox>
#include <filesystem>
#include <fstream>

#include "admin_window.h"
#include "ctl_process.h"
#include "support/leftovers.h"

namespace admin_test {
namespace {

const std::vector<Record> kList = {
    {"u1", "placeholder-1", Sjis("山田太郎"), 1},
    {"u2", "placeholder-2", "two", 0},
    {"u3", "placeholder-3", "\x87\x90", 2},  // a second byte form; a flag of 2
};

class WindowAndCtl : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        char pattern[] = "/tmp/tavrelctl-window-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // Removed by a watcher outside the process if the test dies before TearDown.
        m_leftovers = std::make_unique<testing_support::Leftovers>("rm -rf -- \"$1\"",
                                                                   std::vector<std::string>{m_dir});
        std::ofstream(m_dir + "/admin-pw") << kAdminPassword << "\n";
        std::filesystem::permissions(m_dir + "/admin-pw", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
    }
    void TearDown() override {
        std::filesystem::remove_all(m_dir);
        AdminTest::TearDown();
    }

    std::string PasswordFile(const std::string& password) {
        const std::string path = m_dir + "/pw";
        std::ofstream(path) << password << "\n";
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return path;
    }
    // Runs tavrelctl against the scripted server; the connections it made.
    std::vector<std::string> ByCtl(std::vector<std::string> args, std::vector<Session> script) {
        const std::size_t before = server.Connections().size();
        server.Play(std::move(script));
        const ctl_test::Result r = ctl_test::RunCtl(
            {std::move(args),
             {"TAVREL_SERVER=127.0.0.1", "TAVREL_PORT=" + std::to_string(server.port()),
              "TAVREL_ADMIN_PASSWORD_FILE=" + m_dir + "/admin-pw"},
             {},
             {}});
        EXPECT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> all = server.Connections();
        return {all.begin() + static_cast<long>(before), all.end()};
    }
    // The connections the window made for the command `run` starts.
    std::vector<std::string> ByWindow(admin_test::Window& w, std::vector<Session> script,
                                      const std::function<void()>& run) {
        const std::size_t before = server.Connections().size();
        server.Play(std::move(script));
        run();
        w.Settle();
        const std::vector<std::string> all = server.Connections();
        return {all.begin() + static_cast<long>(before), all.end()};
    }
    void FillUser(const std::optional<std::string>& id, const std::optional<std::string>& password,
                  const std::optional<std::string>& name, std::optional<bool> shared) {
        driver.OnNextDialog("IDD_USERINFO", [=](gui_test::DialogHandle& d) {
            if (id)
                d.SetText("IDC_USER_ID", QString::fromStdString(*id));
            if (password) {
                d.SetText("IDC_PASSWORD", QString::fromStdString(*password));
                d.SetText("IDC_PASSWORD_CONFIRM", QString::fromStdString(*password));
            }
            if (name)
                d.SetText("IDC_USER_NAME", QString::fromStdString(*name));
            if (shared) {
                auto* box = d.ControlAs<QCheckBox>("IDC_SHARED");
                if (box && box->isChecked() != *shared)
                    d.Click("IDC_SHARED");
            }
            d.Click("IDOK");
        });
    }

    std::string m_dir;
    std::unique_ptr<testing_support::Leftovers> m_leftovers;
};

TEST_F(WindowAndCtl, EveryChangeTravelsAsTheWindowSendsIt) {
    const Session list = Answer(ListReply(kList));
    RunWindow(kList, [&](admin_test::Window& w) {
        // Add: the window's first connection, tavrelctl's only one.
        auto window = ByWindow(w, {Answer(Int32(0)), list}, [&] {
            FillUser("u9", "new pw", "山田", true);
            w.Click("IDC_ADD_USER");
        });
        auto ctl = ByCtl(
            {"add", "u9", "--name", "山田", "--shared", "--password-file", PasswordFile("new pw")},
            {Answer(Int32(0))});
        ASSERT_EQ(window.size(), 2u);
        ASSERT_EQ(ctl.size(), 1u);
        EXPECT_EQ(ctl[0], window[0]) << "add";
        EXPECT_EQ(window[0],
                  Sent(Int32(8) + Line("u9") + Line("new pw") + Line(Sjis("山田")) + Int32(1)));

        // Modify of the name alone: the password field and the other bytes go back as listed.
        window = ByWindow(w, {Answer(Int32(1)), list}, [&] {
            w.Select({2});
            FillUser({}, {}, "new name", {});
            w.Click("IDC_MODIFY_USER");
        });
        ctl = ByCtl({"modify", "u3", "--name", "new name"}, {list, Answer(Int32(1))});
        ASSERT_EQ(window.size(), 2u);
        ASSERT_EQ(ctl.size(), 2u);
        EXPECT_EQ(ctl[1], window[0]) << "modify of the name";
        EXPECT_EQ(ctl[0], window[1]) << "the list request";

        // Modify of the password and the flag.
        window = ByWindow(w, {Answer(Int32(1)), list}, [&] {
            w.Select({0});
            FillUser({}, "other pw", {}, false);
            w.Click("IDC_MODIFY_USER");
        });
        ctl = ByCtl({"modify", "u1", "--not-shared", "--password-file", PasswordFile("other pw")},
                    {list, Answer(Int32(1))});
        ASSERT_EQ(ctl.size(), 2u);
        EXPECT_EQ(ctl[1], window[0]) << "modify of the password and the flag";

        // Delete.
        window = ByWindow(w, {Answer(Int32(1)), list}, [&] {
            w.Select({1});
            w.Click("IDC_DELETE_USER");
        });
        ctl = ByCtl({"delete", "u2"}, {list, Answer(Int32(1))});
        ASSERT_EQ(ctl.size(), 2u);
        EXPECT_EQ(ctl[0], window[1]) << "the list request";
        EXPECT_EQ(ctl[1], window[0]) << "delete";

        // The administrator password, last: the window logs in with the new one afterwards.
        ctl = ByCtl({"passwd", "--password-file", PasswordFile("new admin")}, {Answer(Int32(1))});
        window = ByWindow(w, {Answer(Int32(1))}, [&] {
            driver.OnNextDialog("IDD_ADMIN_PASSWORD", [](gui_test::DialogHandle& d) {
                d.SetText("IDC_NEW_PASSWORD", "new admin");
                d.SetText("IDC_NEW_PASSWORD_CONFIRM", "new admin");
                d.Click("IDOK");
            });
            w.Click("IDC_CHANGE_PASSWORD");
        });
        ASSERT_EQ(ctl.size(), 1u);
        ASSERT_EQ(window.size(), 1u);
        EXPECT_EQ(ctl[0], window[0]) << "administrator password";
    });
    EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
}  // namespace admin_test
