// Malformed requests: unknown codes, lines that never end, requests cut short or reset. For
// each, the server answers or closes, logs exactly one line saying what happened, and serves
// another client while the bad one is still connected.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ostream>

#include "rig.h"
#include "wire.h"

namespace tavrel::server::test {
namespace {

enum class End {
    kHalfClose,  // the client sends its bytes, then shuts down its sending side
    kKeepOpen,   // the client sends its bytes and waits
    kReset,      // the client sends its bytes, then resets the connection
};

struct MalformedCase {
    const char* name;
    std::string bytes;
    End end;
    std::optional<std::int32_t> login;  // the login status that comes back, if any
    std::optional<std::int32_t> reply;  // the request's reply, if any
    const char* logged;                 // part of the connection's log line
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kLogin = LoginBytes("admin", kRigPassword);
const std::string kEndless(kMaxLineBytes + 2, 'x');

std::string Unknown(std::int32_t code) {
    return kLogin + Int32(code);
}

std::vector<MalformedCase> Cases() {
    return {
        {"UnknownCode0", Unknown(0), End::kKeepOpen, 0, -1, "request=unknown(0) reply=-1"},
        {"UnknownCode6", Unknown(6), End::kKeepOpen, 0, -1, "request=unknown(6) reply=-1"},
        {"UnknownCode12", Unknown(12), End::kKeepOpen, 0, -1, "request=unknown(12) reply=-1"},
        {"UnknownCodeMinusOne", Unknown(-1), End::kKeepOpen, 0, -1, "request=unknown(-1) reply=-1"},
        {"UnknownCodeMin", Unknown(INT32_MIN), End::kKeepOpen, 0, -1,
         "request=unknown(-2147483648) reply=-1"},
        {"UnknownCodeMax", Unknown(INT32_MAX), End::kKeepOpen, 0, -1,
         "request=unknown(2147483647) reply=-1"},
        {"NothingSent", "", End::kHalfClose, {}, {}, "ended=closed by peer(reading account name)"},
        {"AccountNameCut",
         "adm",
         End::kHalfClose,
         {},
         {},
         "ended=closed by peer(reading account name)"},
        {"PasswordCut",
         "admin\r\nrig-ad",
         End::kHalfClose,
         {},
         {},
         "ended=closed by peer(reading password)"},
        {"NoLoginAtAll",
         std::string("\x00\x01\xff\r\n\xfe\r\n", 8),
         End::kKeepOpen,
         -1,
         {},
         "login=refused(unknown account)"},
        {"CodeCut",
         kLogin + std::string("\x0b\x00", 2),
         End::kHalfClose,
         0,
         {},
         "login=accepted ended=closed by peer(reading request code)"},
        {"AddCutAfterUserId",
         kLogin + Int32(kAdd) + Line("u1"),
         End::kHalfClose,
         0,
         {},
         "request=add ended=closed by peer(reading password)"},
        {"ModifyCutInTheFlag",
         kLogin + Int32(kModify) + Line("u1") + Line("pw") + Line("n") + std::string("\x01\x00", 2),
         End::kHalfClose,
         0,
         {},
         "request=modify ended=closed by peer(reading shared flag)"},
        {"DeleteIdEndsInLfAlone",
         kLogin + Int32(kDelete) + "u1\n",
         End::kHalfClose,
         0,
         {},
         "request=delete ended=closed by peer(reading user ID)"},
        {"AdminPasswordCut",
         kLogin + Int32(kAdminPw) + "new-pw",
         End::kHalfClose,
         0,
         {},
         "request=admin-password ended=closed by peer(reading new password)"},
        {"EndlessAccountName",
         kEndless,
         End::kKeepOpen,
         {},
         {},
         "ended=line too long(reading account name)"},
        {"EndlessPassword",
         "admin\r\n" + kEndless,
         End::kKeepOpen,
         {},
         {},
         "ended=line too long(reading password)"},
        {"EndlessUserId",
         kLogin + Int32(kAdd) + kEndless,
         End::kKeepOpen,
         0,
         {},
         "request=add ended=line too long(reading user ID)"},
        {"EndlessUserName",
         kLogin + Int32(kModify) + Line("u1") + Line("pw") + kEndless,
         End::kKeepOpen,
         0,
         {},
         "request=modify ended=line too long(reading user name)"},
        {"ResetInTheMiddle",
         kLogin + Int32(kAdd) + Line("u1"),
         End::kReset,
         0,
         {},
         "request=add ended="},
        {"SecondRequestIsIgnored", kLogin + Int32(kDelete) + Line("u9") + Int32(kList),
         End::kKeepOpen, 0, 0, "request=delete result=no such account reply=0"},
    };
}

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

bool SendAll(int fd, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::int32_t AsInt32(const std::string& four) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(four[static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

TEST_P(Malformed, AnswersOrClosesLogsOneLineAndServesOthers) {
    const MalformedCase& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.ok());
    const int fd = ConnectRaw(rig.port());
    ASSERT_GE(fd, 0);
    // A line too long may be cut off by the server's close before all of it is sent.
    const bool sent = SendAll(fd, c.bytes);
    EXPECT_TRUE(sent || c.bytes.size() > kMaxLineBytes);

    // Another client is served while this one is connected.
    EXPECT_TRUE(rig.List().has_value());

    if (c.end == End::kHalfClose)
        ::shutdown(fd, SHUT_WR);
    if (c.login) {
        const auto login = ReadExactFrom(fd, 16);
        ASSERT_TRUE(login);
        EXPECT_EQ(AsInt32(login->substr(0, 4)), *c.login);
    }
    if (c.end == End::kReset) {
        // Past its login (the reply is in), the server is reading the request when it is reset.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
    } else {
        if (c.reply) {
            const auto reply = ReadExactFrom(fd, 4);
            ASSERT_TRUE(reply);
            EXPECT_EQ(AsInt32(*reply), *c.reply);
        }
        EXPECT_TRUE(ReadsEndFrom(fd)) << "the server must close after this";
        ::close(fd);
    }

    rig.Stop();  // every connection has logged by now
    const auto log = rig.Log();
    ASSERT_EQ(log.size(), 2u) << "one line for each of the two connections";
    EXPECT_EQ(CountHolding(log, c.logged), 1u) << log[0] << "\n" << log[1];
    EXPECT_EQ(CountHolding(log, "request=list result=0 accounts"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, Malformed, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::server::test
