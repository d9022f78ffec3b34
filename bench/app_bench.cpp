// The real TavrelAdmin, end to end: its application object, connection dialog and main
// window as the program runs them, driven like a user through key events and clicks, against
// a fake list server and against tavrel-server. A raw client is the baseline in the same run.
// tavrel-server's own figures (a list with the reply kept and right after a change, memory
// of concurrent lists, import on several threads) are measured here too.
//
// Every measurement of the program runs in a child process of its own (this executable with
// --child), so its peak memory is that of one start alone. Prints a table of medians with
// their spread (lowest-highest of the repetitions), ratios and targets.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/admin_app.h"
#include "bench/list_server.h"
#include "bench/raw_socket.h"
#include "bench/server_process.h"
#include "bench/table.h"
#include "platform/ui/winapp.h"
#include "res/res.h"

namespace {

using tavrel_bench::Clock;
using tavrel_bench::MsSince;
using tavrel_bench::Stat;
using Goal = tavrel_bench::Target;

// A field of /proc/PID/status in kB ("VmHWM", "VmRSS"), -1 when unknown.
long StatusKb(const std::string& pid, const char* field) {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    }
    return -1;
}

// ---------------------------------------------------------------------------------------
// The child: the program itself, with a driver that plays the user.

struct Plan {
    std::string port;
    int rows = 0;       // rows the main window must show before it counts as painted
    int dialogs = 0;    // times to open the add dialog and cancel it
    std::string addId;  // when set, one add of this user ID at the end
};
Plan g_plan;

class Driver : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w)
            return false;
        if (event->type() == QEvent::Show && w->isWindow()) {
            const QString name = w->objectName();
            if (std::getenv("TAVREL_APP_BENCH_DEBUG"))
                std::fprintf(stderr, "shown: %s\n", name.toUtf8().constData());
            if (name == "IDD_CONNECT")
                QTimer::singleShot(0, this, [this, w] { Connect(w); });
            else if (name == "IDD_USERINFO")
                QTimer::singleShot(0, this, [this, w] { UserInfo(w); });
            else if (name == "AfxMessageBox") {
                std::printf("error=message box\n");
                std::fflush(stdout);
                std::_Exit(1);
            }
        }
        if (event->type() == QEvent::Paint && !m_painted && m_connected) {
            auto* view = qobject_cast<QAbstractItemView*>(w->parentWidget());
            if (view && view->viewport() == w &&
                view->window()->objectName() == "IDD_ADMIN_DIALOG" &&
                view->model()->rowCount() == g_plan.rows) {
                m_painted = true;
                // Stamped when the paint in progress is done.
                QTimer::singleShot(0, this, [this] {
                    m_firstPaintMs = MsSince(m_enter);
                    m_main = QApplication::activeWindow();
                    AwaitIdle();
                });
            }
        }
        return false;
    }

private:
    static void Key(QWidget* target, Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
    static void SetText(QWidget* dialog, const char* name, const QString& text) {
        if (auto* edit = dialog->findChild<QLineEdit*>(name))
            edit->setText(text);
    }

    void Connect(QWidget* dialog) {
        SetText(dialog, "IDC_SERVER_NAME", "127.0.0.1");
        SetText(dialog, "IDC_PORT", QString::fromStdString(g_plan.port));
        SetText(dialog, "IDC_ADMIN_PASSWORD", tavrel_bench::ServerProcess::kAdminPassword);
        QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        m_connected = true;
        m_enter = Clock::now();
        Key(focus, Qt::Key_Return);
    }

    void UserInfo(QWidget* dialog) {
        if (!m_adding) {
            Key(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
            return;
        }
        const QString id = QString::fromStdString(g_plan.addId);
        SetText(dialog, "IDC_USER_ID", id);
        SetText(dialog, "IDC_PASSWORD", "bench-pw");
        SetText(dialog, "IDC_PASSWORD_CONFIRM", "bench-pw");
        SetText(dialog, "IDC_USER_NAME", "bench " + id);
        m_okAt = Clock::now();
        if (auto* ok = dialog->findChild<QAbstractButton*>("IDOK"))
            ok->click();
    }

    // One command as the user runs it: the click and everything it makes the UI thread do,
    // up to the repaint that follows.
    double Command() {
        auto* button = m_main ? m_main->findChild<QAbstractButton*>("IDC_ADD_USER") : nullptr;
        if (!button) {
            std::printf("error=no add button\n");
            std::fflush(stdout);
            std::_Exit(1);
        }
        const auto t = Clock::now();
        button->click();
        QApplication::processEvents();
        QApplication::processEvents();
        return MsSince(t);
    }

    void NextStep() {
        if (m_dialogsDone < g_plan.dialogs) {
            m_dialogMs.push_back(Command());
            ++m_dialogsDone;
            QTimer::singleShot(20, this, [this] { NextStep(); });
            return;
        }
        double addMs = -1, afterOkMs = -1;
        if (!g_plan.addId.empty()) {
            m_adding = true;
            addMs = Command();
            afterOkMs = MsSince(m_okAt);
        }
        std::sort(m_dialogMs.begin(), m_dialogMs.end());
        const double dialogMs = m_dialogMs.empty() ? -1 : m_dialogMs[m_dialogMs.size() / 2];
        std::printf(
            "first_paint_ms=%.3f idle_ms=%.3f dialog_ms=%.3f add_ms=%.3f after_ok_ms=%.3f "
            "hwm_kb=%ld\n",
            m_firstPaintMs, m_idleMs, dialogMs, addMs, afterOkMs, StatusKb("self", "VmHWM"));
        std::fflush(stdout);
        // For finding where the memory went: TAVREL_APP_BENCH_SMAPS=FILE keeps the run's
        // mappings with their resident sizes (a later run overwrites them).
        if (const char* smaps = std::getenv("TAVREL_APP_BENCH_SMAPS")) {
            std::ifstream in("/proc/self/smaps");
            std::ofstream(smaps) << in.rdbuf();
        }
        std::_Exit(0);
    }

    // The program is idle once its event loop has slept kIdleGap with nothing to do: the
    // time of that sleep's start is stamped, then the next step runs.
    void AwaitIdle() {
        static constexpr auto kIdleGap = std::chrono::milliseconds(150);
        auto* dispatcher = QAbstractEventDispatcher::instance();
        m_blockAt = Clock::now();
        auto blocks = std::make_shared<QMetaObject::Connection>();
        auto wakes = std::make_shared<QMetaObject::Connection>();
        *blocks = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                          [this] { m_blockAt = Clock::now(); });
        *wakes = connect(dispatcher, &QAbstractEventDispatcher::awake, this, [=, this] {
            if (m_idleMs >= 0 || Clock::now() - m_blockAt < kIdleGap)
                return;
            m_idleMs = std::chrono::duration<double, std::milli>(m_blockAt - m_enter).count();
            disconnect(*blocks);
            disconnect(*wakes);
            QTimer::singleShot(0, this, [this] { NextStep(); });
        });
        // Something has to wake the loop after a quiet stretch.
        StartWatch();
    }
    void StartWatch() {
        QTimer::singleShot(200, this, [this] {
            if (m_idleMs < 0)
                StartWatch();
        });
    }

    bool m_connected = false;
    bool m_painted = false;
    bool m_adding = false;
    int m_dialogsDone = 0;
    Clock::time_point m_enter;
    Clock::time_point m_okAt;
    double m_firstPaintMs = -1;
    double m_idleMs = -1;
    Clock::time_point m_blockAt;
    std::vector<double> m_dialogMs;
    QWidget* m_main = nullptr;
};

Driver* g_driver = nullptr;

void InstallDriver() {
    if (g_plan.port.empty())
        return;
    g_driver = new Driver;
    QCoreApplication::instance()->installEventFilter(g_driver);
    // A run that goes wrong ends instead of hanging the benchmark.
    QTimer::singleShot(300'000, [] {
        std::printf("error=timeout\n");
        std::fflush(stdout);
        std::_Exit(1);
    });
}
Q_COREAPP_STARTUP_FUNCTION(InstallDriver)

int RunChild(int argc, char** argv) {
    if (argc < 5)
        return 2;
    g_plan.port = argv[2];
    g_plan.rows = std::atoi(argv[3]);
    g_plan.dialogs = std::atoi(argv[4]);
    g_plan.addId = argc > 5 ? argv[5] : "";
    if (AfxGetApp() != &theApp)  // as the program's main: links theApp in
        return 1;
    platform::SetResources(res::Resources());
    char name[] = "TavrelAdmin";
    char* args[] = {name, nullptr};
    return platform::RunApplication(1, args);
}

// ---------------------------------------------------------------------------------------
// The parent: servers, baselines, the children, the table.

using Figures = std::map<std::string, double>;

// Runs this executable as the program against `port`; the figures of its one output line.
Figures RunProgram(int port, int rows, int dialogs, const std::string& addId = {}) {
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const std::string p = std::to_string(port), r = std::to_string(rows),
                          d = std::to_string(dialogs);
        ::execl("/proc/self/exe", "TavrelAdmin", "--child", p.c_str(), r.c_str(), d.c_str(),
                addId.empty() ? nullptr : addId.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    Figures f;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos)
            continue;
        if (word.rfind("error", 0) == 0) {
            std::fprintf(stderr, "app_bench: the program run failed: %s\n", text.c_str());
            std::exit(1);
        }
        f[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
    }
    if (f.empty()) {
        std::fprintf(stderr, "app_bench: the program run printed nothing\n");
        std::exit(1);
    }
    return f;
}

std::string Int32(std::int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// Reads until the peer closes or `limit` bytes have come; the bytes read.
std::size_t ReadToEnd(int fd, std::size_t limit = SIZE_MAX, std::size_t readSize = 1 << 18) {
    static char buf[1 << 18];
    readSize = std::min(readSize, sizeof buf);
    std::size_t total = 0;
    while (total < limit) {
        const ssize_t n = ::recv(fd, buf, readSize, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return total;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

int LoggedIn(int port) {
    const int fd = tavrel_bench::Dial(port);
    char reply[16];
    if (fd < 0 ||
        !tavrel_bench::SendAll(
            fd, std::string("admin\r\n") + tavrel_bench::ServerProcess::kAdminPassword + "\r\n") ||
        !tavrel_bench::ReadExact(fd, reply, sizeof reply)) {
        std::fprintf(stderr, "app_bench: login failed\n");
        std::exit(1);
    }
    return fd;
}

// A raw list: login, code 11, every byte of the reply (until the server closes, or
// `expected` bytes from a fake server that waits for our close) in reads of `readSize` at
// most; returns the bytes.
std::size_t RawList(int port, std::size_t expected = SIZE_MAX, std::size_t readSize = 1 << 18) {
    const int fd = LoggedIn(port);
    tavrel_bench::SendAll(fd, Int32(11));
    const std::size_t n = ReadToEnd(fd, expected, readSize);
    ::close(fd);
    return n;
}

// A raw list that keeps the bytes, as the program must: read in 256 KiB reads into one
// buffer of fresh memory of the reply's size; returns the bytes.
std::size_t RawListKept(int port, std::size_t expected) {
    const int fd = LoggedIn(port);
    tavrel_bench::SendAll(fd, Int32(11));
    std::unique_ptr<char[]> kept(new char[expected]);
    std::size_t total = 0;
    while (total < expected) {
        const ssize_t n =
            ::recv(fd, kept.get() + total, std::min<std::size_t>(expected - total, 1 << 18), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return total;
}

// The program's whole add, done raw: login + add, then login + list.
void RawAdd(int port, const std::string& id) {
    const int fd = LoggedIn(port);
    tavrel_bench::SendAll(fd, Int32(8));
    tavrel_bench::SendAll(fd, id + "\r\nbench-pw\r\nbench " + id + "\r\n" + Int32(0));
    char r[4];
    tavrel_bench::ReadExact(fd, r, 4);
    ::close(fd);
    RawList(port);
}

// Tenths of a millisecond, as this bench's rows have always shown them.
std::string MsTenths(const Stat& s) {
    char b[64];
    std::snprintf(b, sizeof b, "%.1f ms", s.Median());
    return b;
}

std::vector<std::string> ImportLines(int n, int first = 0) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(n));
    for (int i = first; i < first + n; ++i)
        lines.push_back("user" + std::to_string(i) + "\tpw" + std::to_string(i) + "\t\x96\xbc " +
                        std::to_string(i) + "\t" + std::to_string(i % 2));
    return lines;
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

struct IdleFigures {
    int rows;
    double bytes;
    Stat ratio, idleMs, emptyIdleMs, rawMs, mem, paintAbove;
};

void PrintIdle(const std::vector<IdleFigures>& idle) {
    for (const IdleFigures& f : idle) {
        char what[160];
        std::snprintf(what, sizeof what,
                      "%d records: Return -> painted and idle, above an empty list / raw client "
                      "keeping the bytes",
                      f.rows);
        tavrel_bench::PrintRow(what, f.ratio,
                               "(idle at " + MsTenths(f.idleMs) + ", empty list " +
                                   MsTenths(f.emptyIdleMs) + ", raw " + MsTenths(f.rawMs) +
                                   "; painted " + MsTenths(f.paintAbove) + " above the empty list)",
                               2.0, f.rows >= 100'000 ? Goal::AtMost : Goal::Report);
        std::snprintf(what, sizeof what, "%d records: peak memory above an empty list / list bytes",
                      f.rows);
        char mb[64];
        std::snprintf(mb, sizeof mb, "(list bytes %.1f MB)", f.bytes / 1e6);
        tavrel_bench::PrintRow(what, f.mem, mb, 1.3, Goal::AtMost);
    }
}

int RunParent() {
    const int rows = EnvInt("TAVREL_APP_BENCH_ROWS", 1'000'000);
    const int serverRows = EnvInt("TAVREL_APP_BENCH_SERVER_ROWS", 100'000);
    const int reps = EnvInt("TAVREL_APP_BENCH_REPS", 5);
    const int importAccounts = EnvInt("TAVREL_APP_BENCH_IMPORT", 64);
    ::signal(SIGPIPE, SIG_IGN);

    // The program against the fake server.
    std::size_t fieldBytes = 0;
    tavrel_bench::ListServer fake(tavrel_bench::MakeListReply(rows, &fieldBytes));
    tavrel_bench::ListServer empty(tavrel_bench::MakeListReply(0));
    const double listBytes = static_cast<double>(fake.reply().size());
    Stat rawMs, paintMs, paintRatio, dialogMs, memRatio, raw4kMs, paint4kRatio;
    for (int r = 0; r < reps; ++r) {
        auto t = Clock::now();
        if (RawList(fake.port(), fake.reply().size()) != fake.reply().size()) {
            std::fprintf(stderr, "app_bench: the raw list came short\n");
            return 1;
        }
        const double raw = MsSince(t);
        t = Clock::now();
        RawList(fake.port(), fake.reply().size(), 4096);
        const double raw4k = MsSince(t);
        const Figures f = RunProgram(fake.port(), rows, 3);
        const Figures none = RunProgram(empty.port(), 0, 0);
        rawMs.Add(raw);
        paintMs.Add(f.at("first_paint_ms"));
        paintRatio.Add(f.at("first_paint_ms") / raw);
        raw4kMs.Add(raw4k);
        paint4kRatio.Add(f.at("first_paint_ms") / raw4k);
        dialogMs.Add(f.at("dialog_ms"));
        memRatio.Add((f.at("hwm_kb") - none.at("hwm_kb")) * 1024.0 / listBytes);
    }

    // Return -> rows painted and the program idle, above the start with an empty list,
    // against the raw client that keeps the same bytes; and memory, at several sizes.
    std::vector<int> idleSizes;
    {
        std::istringstream in(std::getenv("TAVREL_APP_BENCH_IDLE_SIZES")
                                  ? std::getenv("TAVREL_APP_BENCH_IDLE_SIZES")
                                  : "10000,100000,200000,1000000");
        for (std::string item; std::getline(in, item, ',');)
            if (std::atoi(item.c_str()) > 0)
                idleSizes.push_back(std::atoi(item.c_str()));
    }
    std::vector<IdleFigures> idle;
    for (int n : idleSizes) {
        tavrel_bench::ListServer list(tavrel_bench::MakeListReply(n));
        IdleFigures f{n, static_cast<double>(list.reply().size()), {}, {}, {}, {}, {}, {}};
        for (int r = 0; r < reps; ++r) {
            auto t = Clock::now();
            if (RawListKept(list.port(), list.reply().size()) != list.reply().size()) {
                std::fprintf(stderr, "app_bench: the raw list came short\n");
                return 1;
            }
            const double raw = MsSince(t);
            const Figures program = RunProgram(list.port(), n, 0);
            const Figures none = RunProgram(empty.port(), 0, 0);
            f.rawMs.Add(raw);
            f.idleMs.Add(program.at("idle_ms"));
            f.emptyIdleMs.Add(none.at("idle_ms"));
            f.ratio.Add((program.at("idle_ms") - none.at("idle_ms")) / raw);
            f.paintAbove.Add(program.at("first_paint_ms") - none.at("first_paint_ms"));
            f.mem.Add((program.at("hwm_kb") - none.at("hwm_kb")) * 1024.0 / f.bytes);
        }
        idle.push_back(std::move(f));
    }
    const char* only = std::getenv("TAVREL_APP_BENCH_ONLY");
    const bool idleOnly = only != nullptr && std::strcmp(only, "idle") == 0;
    if (idleOnly) {
        PrintIdle(idle);
        return 0;
    }

    // The program and the raw client against tavrel-server.
    tavrel_bench::ServerProcess server(ImportLines(serverRows), "min");
    int accounts = serverRows;
    Stat sPaintRatio, sDialogMs, addRatio, addMs, rawAddMs, keptRatio, changedRatio, afterOkMs;
    Stat sRawMs;
    for (int r = 0; r < reps; ++r) {
        auto t = Clock::now();
        const std::size_t replyBytes = RawList(server.port());
        const double raw = MsSince(t);
        sRawMs.Add(raw);
        t = Clock::now();
        RawAdd(server.port(), "rawadd" + std::to_string(r));
        const double rawAdd = MsSince(t);
        ++accounts;
        const Figures f = RunProgram(server.port(), accounts, 3, "appadd" + std::to_string(r));
        ++accounts;
        sPaintRatio.Add(f.at("first_paint_ms") / raw);
        sDialogMs.Add(f.at("dialog_ms"));
        addMs.Add(f.at("add_ms"));
        rawAddMs.Add(rawAdd);
        addRatio.Add(f.at("after_ok_ms") / rawAdd);
        afterOkMs.Add(f.at("after_ok_ms"));

        // The server's list, kept and right after a change, against a raw read of the same
        // bytes from the fake server.
        tavrel_bench::ListServer same(std::string(replyBytes, '\0'));
        t = Clock::now();
        RawList(server.port());
        const double kept = MsSince(t);
        t = Clock::now();
        RawList(same.port(), replyBytes);
        const double rawSame = MsSince(t);
        keptRatio.Add(kept / rawSame);
        {
            const int fd = LoggedIn(server.port());
            tavrel_bench::SendAll(fd, Int32(9));
            tavrel_bench::SendAll(fd, "nobody\r\n");
            char b[4];
            tavrel_bench::ReadExact(fd, b, 4);
            ::close(fd);
            RawAdd(server.port(), "change" + std::to_string(r));  // an add, then the list
            ++accounts;
        }
        t = Clock::now();
        RawList(server.port());
        const double afterChange = MsSince(t);
        changedRatio.Add(afterChange / rawSame);
    }
    // The time right after a change is that of the list that RawAdd makes itself; measure
    // one alone too: a change, then a list.
    Stat afterChangeRatio;
    for (int r = 0; r < reps; ++r) {
        const int fd = LoggedIn(server.port());
        tavrel_bench::SendAll(fd, Int32(8));
        const std::string id = "fresh" + std::to_string(r);
        tavrel_bench::SendAll(fd, id + "\r\npw\r\nn\r\n" + Int32(0));
        char b[4];
        tavrel_bench::ReadExact(fd, b, 4);
        ::close(fd);
        ++accounts;
        auto t = Clock::now();
        const std::size_t bytes = RawList(server.port());
        const double list = MsSince(t);
        tavrel_bench::ListServer same(std::string(bytes, '\0'));
        t = Clock::now();
        RawList(same.port(), bytes);
        afterChangeRatio.Add(list / MsSince(t));
    }

    // Memory of 8 lists at once: the clients ask and do not read yet.
    Stat concurrentMem;
    const std::string spid = std::to_string(server.pid());
    for (int r = 0; r < reps; ++r) {
        const long idle = StatusKb(spid, "VmRSS");
        std::vector<int> fds;
        for (int c = 0; c < 8; ++c) {
            const int fd = LoggedIn(server.port());
            tavrel_bench::SendAll(fd, Int32(11));
            fds.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long busy = StatusKb(spid, "VmRSS");
        std::size_t replyBytes = 0;
        for (int fd : fds) {
            replyBytes = ReadToEnd(fd);
            ::close(fd);
        }
        concurrentMem.Add(static_cast<double>(std::max(0L, busy - idle)) * 1024.0 /
                          static_cast<double>(replyBytes));
    }

    // The import at the default hash cost on 1 and on 8 threads; a start without accounts
    // (the first administrator hash, the schema) is taken off both.
    Stat scaling;
    auto start = [&](int accounts, const char* threads) {
        const auto t = Clock::now();
        tavrel_bench::ServerProcess s(ImportLines(accounts), "interactive",
                                      {"--import-threads", threads});
        return MsSince(t);
    };
    for (int r = 0; r < std::max(1, reps / 2); ++r) {
        const double base = start(0, "1");
        const double t1 = start(importAccounts, "1") - base;
        const double t8 = start(importAccounts, "8") - base;
        scaling.Add(t1 / t8 / 8.0);
    }

    std::printf(
        "\n| end to end (%d records; tavrel-server %d accounts) | median (lowest-highest) | target "
        "| |\n",
        rows, serverRows);
    std::puts("|---|---|---|---|");
    tavrel_bench::PrintRow(
        "Return in the connection dialog -> rows painted / raw client receiving the same reply "
        "in 4 KiB reads",
        paint4kRatio, "(" + MsTenths(paintMs) + " / " + MsTenths(raw4kMs) + ")", 2.0, Goal::AtMost);
    tavrel_bench::PrintRow("the same / raw client in 256 KiB reads", paintRatio,
                           "(" + MsTenths(rawMs) + ")", 2.0, Goal::Report);
    PrintIdle(idle);
    tavrel_bench::PrintRow("open the add dialog and cancel it: UI-thread time, ms", dialogMs, "",
                           60.0, Goal::AtMost, "");
    char mem[96];
    std::snprintf(mem, sizeof mem, "(list bytes %.1f MB)", listBytes / 1e6);
    tavrel_bench::PrintRow("peak memory above an empty-list run / list bytes", memRatio, mem, 2.0,
                           Goal::AtMost);
    tavrel_bench::PrintRow("tavrel-server: rows painted / raw client", sPaintRatio, "", 2.0,
                           Goal::Report);
    tavrel_bench::PrintRow("tavrel-server: open and cancel the add dialog, ms", sDialogMs, "", 60.0,
                           Goal::AtMost, "");
    tavrel_bench::PrintRow(
        "tavrel-server: one add, from OK in the dialog to the rebuilt rows / raw client (two "
        "connections, the add, the list)",
        addRatio,
        "(" + MsTenths(afterOkMs) + " / " + MsTenths(rawAddMs) + "; from the button " +
            MsTenths(addMs) + ")",
        1.5, Goal::AtMost);
    tavrel_bench::PrintRow(
        "tavrel-server: a list with the reply kept / raw reading of the same bytes", keptRatio, "",
        1.5, Goal::AtMost);
    tavrel_bench::PrintRow(
        "tavrel-server: a list right after an add / raw reading of the same bytes",
        afterChangeRatio, "", 2.0, Goal::AtMost);
    tavrel_bench::PrintRow(
        "tavrel-server: the list of an add command / raw reading of the same bytes", changedRatio,
        "", 2.0, Goal::Report);
    tavrel_bench::PrintRow("tavrel-server: memory, 8 lists at once above idle / one reply's bytes",
                           concurrentMem, "", 2.0, Goal::AtMost);
    char imp[96];
    std::snprintf(imp, sizeof imp, "(%d accounts, interactive cost)", importAccounts);
    tavrel_bench::PrintRow("tavrel-server --import: speed-up on 8 threads / 8", scaling, imp, 0.8,
                           Goal::AtLeast);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--serve") == 0) {
        // For profiling one run: the fake server with N records until killed, e.g.
        //   tavrel_app_bench --serve 1000000 & perf record -g tavrel_app_bench --child PORT 1000000
        //   3
        tavrel_bench::ListServer fake(tavrel_bench::MakeListReply(std::atoi(argv[2])));
        std::printf("%d\n", fake.port());
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    return RunParent();
}
