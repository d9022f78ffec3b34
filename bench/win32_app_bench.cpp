// The Windows program's main window with many accounts (run under Wine: bench/wine.sh): the
// real CAdminDlg on the system's list view, against a loopback list server in this process,
// with a raw Winsock client as the baseline in the same run. For 10 000 and for 1 000 000
// rows it measures the first rows (the window opened, connected, logged in, the list read
// and painted), the navigation keys, a click on a row and a typed letter (CPU of the
// window's thread per action, the repaint included) and, at the larger size, opening the add dialog
// and cancelling it. Prints a table of the figures and their targets.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin/admin_dlg.h"
#include "bench/table.h"
#include "platform/ui/ui.h"
#include "protocol/settings.h"
#include "res/res.h"
#include "res/resource.h"
// The Win32 API after the program's headers.
#include "platform/win32/win32_api.h"

namespace {

double NowMs() {
    static const double perMs = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER c;
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / perMs;
}

// CPU time of the calling thread (user and kernel), in ms.
double ThreadCpuMs() {
    FILETIME created, exited, kernel, user;
    ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

std::atomic<double> g_listAsked{0}, g_listSent{0};
double g_initDialog = 0, g_shown = 0, g_initDone = 0, g_firstPaintMsg = 0, g_listPaintMs = 0;

void Put32(std::string& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// The list reply of `count` records as the Linux bench's (bench/list_server.cpp).
std::string ListReply(int count) {
    std::string out;
    Put32(out, count);
    const std::string name = "\x83\x86\x81\x5B\x83\x55";  // "ユーザ"
    char id[32];
    for (int i = 0; i < count; ++i) {
        const int n = std::snprintf(id, sizeof id, "user%07d", i);
        out.append(id, static_cast<std::size_t>(n)).append("\r\n");
        out.append("Pl4ceH0lder" + std::to_string(10000 + i % 90000)).append("\r\n");
        out.append(name + std::to_string(i)).append("\r\n");
        Put32(out, i % 3 == 0 ? 1 : 0);
    }
    return out;
}

bool SendAll(SOCKET s, const char* p, std::size_t n) {
    while (n > 0) {
        const int sent = ::send(s, p, static_cast<int>(std::min<std::size_t>(n, 1 << 20)), 0);
        if (sent <= 0)
            return false;
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReadExact(SOCKET s, char* p, std::size_t n) {
    while (n > 0) {
        const int got = ::recv(s, p, static_cast<int>(std::min<std::size_t>(n, 1 << 18)), 0);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Logs every connection in; a list request gets the prepared reply, any other 0; then waits
// for the client to close.
class ListServer {
public:
    explicit ListServer(std::string reply) : m_reply(std::move(reply)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            std::fprintf(stderr, "win32_app_bench: no listening socket\n");
            std::exit(1);
        }
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ListServer() {
        ::closesocket(m_listen);  // ends the accept
        m_thread.join();
    }
    int port() const { return m_port; }
    std::size_t size() const { return m_reply.size(); }

private:
    void Run() {
        for (;;) {
            SOCKET c = ::accept(m_listen, nullptr, nullptr);
            if (c == INVALID_SOCKET)
                return;
            Serve(c);
            ::closesocket(c);
        }
    }
    void Serve(SOCKET c) {
        int lf = 0;
        char ch;
        while (lf < 2) {
            if (::recv(c, &ch, 1, 0) != 1)
                return;
            lf += ch == '\n';
        }
        std::string login;
        Put32(login, 0);
        login.append(8, '\0');
        Put32(login, 0);
        char code[4];
        if (!SendAll(c, login.data(), login.size()) || !ReadExact(c, code, 4))
            return;
        if (code[0] == 11 && !code[1] && !code[2] && !code[3]) {
            g_listAsked = NowMs();
            SendAll(c, m_reply.data(), m_reply.size());
            g_listSent = NowMs();
        } else {
            std::string zero;
            Put32(zero, 0);
            SendAll(c, zero.data(), zero.size());
        }
        char rest[256];
        while (::recv(c, rest, sizeof rest, 0) > 0) {
        }
    }

    std::string m_reply;
    SOCKET m_listen = INVALID_SOCKET;
    int m_port = 0;
    std::thread m_thread;
};

// The baseline: connect, log in, ask for the list and read all of it in reads of `readSize`
// bytes at most, in ms. With `keep` the bytes are kept, one after another in memory of their
// own, new to the process as the program's list is (the Linux bench's raw client that keeps
// the bytes); else every read goes into the same buffer.
double RawList(int port, std::size_t bytes, std::size_t readSize, bool keep = false) {
    static std::vector<char> buffer(1 << 18);
    const double start = NowMs();
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    const char login[] = "admin\r\nadmin\r\n";
    const char code[4] = {11, 0, 0, 0};
    char reply[16];
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        !SendAll(s, login, sizeof login - 1) || !ReadExact(s, reply, sizeof reply) ||
        !SendAll(s, code, sizeof code)) {
        std::fprintf(stderr, "win32_app_bench: the raw client failed\n");
        std::exit(1);
    }
    const std::unique_ptr<char[]> kept(keep ? new char[bytes] : nullptr);
    std::size_t left = bytes;
    while (left > 0) {
        char* into = keep ? kept.get() + (bytes - left) : buffer.data();
        const int got =
            ::recv(s, into, static_cast<int>(std::min({left, buffer.size(), readSize})), 0);
        if (got <= 0)
            break;
        left -= static_cast<std::size_t>(got);
    }
    ::closesocket(s);
    return NowMs() - start;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ---------------------------------------------------------------------------------------
// The program: its main window opened as the application does, driven from the message
// loop (a thread hook sees each message the window's thread takes; the steps run on a
// thread timer, which every modal loop dispatches).

struct Key {
    const char* name;
    UINT vk;
};
constexpr Key kKeys[] = {{"End/Home", VK_END}, {"Page Down", VK_NEXT}, {"Down", VK_DOWN}};

struct Run {
    int rows = 0;
    double start = 0;
    double firstRowsMs = -1;
    double keyCpuMs[std::size(kKeys)] = {};
    double keyWallMs[std::size(kKeys)] = {};
    double clickCpuMs = -1;
    double typedCpuMs = -1;
    double unmatchedCpuMs = -1;
    double dialogMs = -1;
    double dialogCpuMs = -1;
    bool measureSteps = false;
    bool measureDialog = false;
    HWND list = nullptr;
    bool cancelDialog = false;
};
Run* g_run = nullptr;
int g_dialogPaints = 0;

void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void PressKey(HWND list, UINT vk) {
    const UINT scan = ::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (1 << 24);
    ::SendMessageW(list, WM_KEYDOWN, vk, down);
    ::SendMessageW(list, WM_KEYUP, vk, down | (1u << 30) | (1u << 31));
    ::UpdateWindow(::GetParent(list));
    ::UpdateWindow(list);
    Pump();
}

// Presses the key (End and Home in turn) until at least 10 presses and 300 ms: the CPU and
// the time per press.
void MeasureKey(HWND list, std::size_t k) {
    PressKey(list, VK_HOME);
    const double cpu0 = ThreadCpuMs(), wall0 = NowMs();
    int presses = 0;
    while (presses < 10 || (NowMs() - wall0 < 300 && presses < 400)) {
        UINT vk = kKeys[k].vk;
        if (vk == VK_END && presses % 2 == 1)
            vk = VK_HOME;
        PressKey(list, vk);
        ++presses;
    }
    g_run->keyCpuMs[k] = (ThreadCpuMs() - cpu0) / presses;
    if (std::getenv("TAVREL_WINE_BENCH_DEBUG"))
        std::fprintf(stderr, "%s: %d presses, focused row %d, %d selected, dialog paints %d\n",
                     kKeys[k].name, presses,
                     static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                     LVNI_FOCUSED)),
                     static_cast<int>(::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0)),
                     g_dialogPaints);
    g_run->keyWallMs[k] = (NowMs() - wall0) / presses;
}

// A click on the second and the third row in turn, as the mouse sends it. CPU per click,
// 30 clicks.
double MeasureClicks(HWND list) {
    auto click = [list](int row) {
        W32RECT r{};
        r.left = LVIR_LABEL;
        ::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&r));
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(list, WM_LBUTTONUP, 0, at);
        ::UpdateWindow(list);
        Pump();
    };
    constexpr int kClicks = 30;
    const double cpu0 = ThreadCpuMs();
    for (int i = 0; i < kClicks; ++i)
        click(1 + i % 2);
    return (ThreadCpuMs() - cpu0) / kClicks;
}

// Letters typed into the list (type-ahead), each a search of its own: CPU per letter,
// 20 letters. "u", which every user ID begins with (the row after the focused one is
// selected), or "x" and "z" in turn, which none begins with (every row is compared).
double MeasureTyped(HWND list, bool unmatched) {
    constexpr int kLetters = 20;
    double cpu = 0;
    for (int i = 0; i < kLetters; ++i) {
        const double cpu0 = ThreadCpuMs();
        ::SendMessageW(list, WM_CHAR, unmatched ? (i % 2 ? 'z' : 'x') : 'u', 1);
        ::UpdateWindow(list);
        Pump();
        cpu += ThreadCpuMs() - cpu0;
        ::Sleep(500);  // the next letter starts a search of its own
    }
    return cpu / kLetters;
}

void CALLBACK Steps(HWND, UINT, UINT_PTR id, W32DWORD) {
    ::KillTimer(nullptr, id);
    HWND list = g_run->list;
    HWND dialog = ::GetParent(list);
    ::SetForegroundWindow(dialog);
    ::SetFocus(list);
    Pump();
    for (std::size_t k = 0; k < std::size(kKeys); ++k)
        MeasureKey(list, k);
    PressKey(list, VK_HOME);
    g_run->clickCpuMs = MeasureClicks(list);
    g_run->typedCpuMs = MeasureTyped(list, false);
    g_run->unmatchedCpuMs = MeasureTyped(list, true);
    if (g_run->measureDialog) {
        HWND add = ::GetDlgItem(dialog, IDC_ADD_USER);
        std::vector<double> wall, cpu;
        for (int i = 0; i < 5; ++i) {
            const double cpu0 = ThreadCpuMs(), wall0 = NowMs();
            if (std::getenv("TAVREL_WINE_BENCH_DEBUG"))
                std::fprintf(stderr, "click at %.1f ms\n", wall0 - g_run->start);
            g_run->cancelDialog = true;
            ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADD_USER, BN_CLICKED),
                           reinterpret_cast<LPARAM>(add));
            ::UpdateWindow(dialog);
            ::UpdateWindow(list);
            Pump();
            wall.push_back(NowMs() - wall0);
            cpu.push_back(ThreadCpuMs() - cpu0);
        }
        g_run->dialogMs = Median(wall);
        g_run->dialogCpuMs = Median(cpu);
    }
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

bool IsList(HWND hwnd) {
    wchar_t name[32];
    return ::GetClassNameW(hwnd, name, 32) > 0 && std::wcscmp(name, L"SysListView32") == 0;
}

LRESULT CALLBACK SeeSent(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && g_run) {
        if (sent->message == WM_INITDIALOG && g_initDialog == 0)
            g_initDialog = NowMs();
        if (sent->message == WM_SHOWWINDOW && sent->wParam && g_shown == 0)
            g_shown = NowMs();
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK SeeReturn(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && g_run && sent->message == WM_INITDIALOG && g_initDone == 0)
        g_initDone = NowMs();
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK SeeMessage(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && g_run && msg->message == WM_PAINT) {
        if (g_run->list && msg->hwnd == ::GetParent(g_run->list))
            ++g_dialogPaints;
        if (g_firstPaintMsg == 0)
            g_firstPaintMsg = NowMs();
        if (g_run->firstRowsMs < 0 && IsList(msg->hwnd) &&
            ::SendMessageW(msg->hwnd, LVM_GETITEMCOUNT, 0, 0) == g_run->rows &&
            ::IsWindowVisible(msg->hwnd)) {
            const double before = NowMs();
            ::UpdateWindow(msg->hwnd);  // the paint this message asks for, done now
            g_run->firstRowsMs = NowMs() - g_run->start;
            g_listPaintMs = NowMs() - before;
            g_run->list = msg->hwnd;
            if (g_run->measureSteps)
                ::SetTimer(nullptr, 0, 50, &Steps);
            else
                ::PostMessageW(::GetParent(msg->hwnd), WM_COMMAND, IDOK, 0);
        } else if (g_run->cancelDialog && g_run->list &&
                   ::GetAncestor(msg->hwnd, GA_ROOT) != ::GetParent(g_run->list)) {
            // The add dialog's first paint: painted, then cancelled.
            HWND box = ::GetAncestor(msg->hwnd, GA_ROOT);
            if (std::getenv("TAVREL_WINE_BENCH_DEBUG"))
                std::fprintf(stderr, "add dialog painted at %.1f ms\n", NowMs() - g_run->start);
            ::UpdateWindow(box);
            g_run->cancelDialog = false;
            ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// One start of the main window against `port`; with `steps` the keys (and with `dialog` the
// add dialog) are measured before it closes, else it closes at its first rows.
Run OpenWindow(int port, int rows, bool steps, bool dialog) {
    Run run;
    run.rows = rows;
    run.measureSteps = steps;
    run.measureDialog = dialog;
    g_run = &run;
    g_strServer = CString("127.0.0.1");
    g_nPort = port;
    g_strAdminPassword = CString("admin");
    HHOOK hook = ::SetWindowsHookExW(WH_GETMESSAGE, &SeeMessage, nullptr, ::GetCurrentThreadId());
    HHOOK sentHook = ::SetWindowsHookExW(WH_CALLWNDPROC, &SeeSent, nullptr, ::GetCurrentThreadId());
    HHOOK returnHook =
        ::SetWindowsHookExW(WH_CALLWNDPROCRET, &SeeReturn, nullptr, ::GetCurrentThreadId());
    g_initDialog = g_shown = g_initDone = g_firstPaintMsg = 0;
    run.start = NowMs();
    {
        CAdminDlg dlg;
        dlg.DoModal();
    }
    ::UnhookWindowsHookEx(sentHook);
    ::UnhookWindowsHookEx(returnHook);
    ::UnhookWindowsHookEx(hook);
    if (std::getenv("TAVREL_WINE_BENCH_DEBUG"))
        std::fprintf(stderr,
                     "init dialog %.1f, list asked %.1f, list sent %.1f, init done %.1f, first "
                     "paint message %.1f, painted %.1f (the list's paint %.1f)\n",
                     g_initDialog - run.start, g_listAsked - run.start, g_listSent - run.start,
                     g_initDone - run.start, g_firstPaintMsg - run.start, run.firstRowsMs,
                     g_listPaintMs);
    g_run = nullptr;
    return run;
}

// Five starts at `rows` and five with an empty list, one of each in turn, against the raw
// client's runs in between (4 KiB reads, 256 KiB reads, 256 KiB reads kept); the keys (and
// the add dialog) measured in the last start at `rows`, unless `steps` is false. The total
// compares the whole start with the raw exchange; "above an empty-list start" takes away
// what a start costs without a row (the window made and painted, the connection), as the
// Linux bench's row does against its raw client that keeps the bytes.
Run Measure(int rows, bool steps, bool dialog) {
    ListServer server(ListReply(rows));
    ListServer empty(ListReply(0));
    tavrel_bench::Stat raw, rawLarge, rawKept, first, none, above, ratio, aboveRatio, keptRatio;
    Run last;
    for (int i = 0; i < 5; ++i) {
        raw.Add(RawList(server.port(), server.size(), 4096));
        const double rawMs = RawList(server.port(), server.size(), 1 << 18);
        const double keptMs = RawList(server.port(), server.size(), 1 << 18, true);
        last = OpenWindow(server.port(), rows, steps && i == 4, dialog);
        const double noneMs = OpenWindow(empty.port(), 0, false, false).firstRowsMs;
        rawLarge.Add(rawMs);
        rawKept.Add(keptMs);
        first.Add(last.firstRowsMs);
        none.Add(noneMs);
        above.Add(last.firstRowsMs - noneMs);
        ratio.Add(last.firstRowsMs / rawMs);
        aboveRatio.Add((last.firstRowsMs - noneMs) / rawMs);
        keptRatio.Add((last.firstRowsMs - noneMs) / keptMs);
    }
    auto ms = [](const tavrel_bench::Stat& s) {
        char b[64];
        std::snprintf(b, sizeof b, "%.1f ms (%.1f-%.1f)", s.Median(), s.Low(), s.High());
        return std::string(b);
    };
    const std::string at = std::to_string(rows) + " rows: first rows";
    const auto target =
        rows >= 100'000 ? tavrel_bench::Target::AtMost : tavrel_bench::Target::Report;
    tavrel_bench::PrintRow(at + " / raw client, 256 KiB reads", ratio,
                           "(first rows " + ms(first) + ", raw " + ms(rawLarge) + ")", 2.0, target);
    tavrel_bench::PrintRow(
        at + " above an empty-list start / raw client, 256 KiB reads", aboveRatio,
        "(" + ms(above) + " above the empty list's " + ms(none) + ")", 2.0, target);
    tavrel_bench::PrintRow(at + " above an empty-list start / raw client keeping the bytes",
                           keptRatio, "(raw " + ms(rawKept) + ")", 2.0, target);
    std::printf("| %s / raw client, 4 KiB reads | %.2fx (raw %s) | shown only | |\n", at.c_str(),
                first.Median() / raw.Median(), ms(raw).c_str());
    std::fflush(stdout);
    return last;
}

}  // namespace

int main() {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    platform::SetResources(res::Resources());
    platform::InitializeUi();
    // A run that goes wrong ends instead of hanging the benchmark.
    std::thread([] {
        ::Sleep(600'000);
        std::fprintf(stderr, "win32_app_bench: timed out\n");
        ::ExitProcess(3);
    }).detach();

    const int small = 10'000;
    const int large = std::getenv("TAVREL_WINE_BENCH_ROWS")
                          ? std::max(small, std::atoi(std::getenv("TAVREL_WINE_BENCH_ROWS")))
                          : 1'000'000;
    // TAVREL_WINE_BENCH_ONLY=first: the first rows alone.
    const bool steps = !(std::getenv("TAVREL_WINE_BENCH_ONLY") &&
                         std::strcmp(std::getenv("TAVREL_WINE_BENCH_ONLY"), "first") == 0);
    std::printf("| figure | median (lowest-highest) | target | |\n|---|---|---|---|\n");
    const Run a = Measure(small, steps, true);
    const Run b = Measure(large, steps, true);
    if (!steps)
        ::ExitProcess(0);
    std::printf("\n| figure | measured | baseline | ratio | target |\n|---|---|---|---|---|\n");
    for (std::size_t k = 0; k < std::size(kKeys); ++k) {
        std::printf(
            "| key %s at %d rows, CPU | %.2f ms (%.2f ms wall) | %.2f ms at %d rows | "
            "%.2fx | <= 2.00x and <= 20 ms |\n",
            kKeys[k].name, large, b.keyCpuMs[k], b.keyWallMs[k], a.keyCpuMs[k], small,
            a.keyCpuMs[k] > 0 ? b.keyCpuMs[k] / a.keyCpuMs[k] : 0.0);
    }
    std::printf(
        "| a click on a row at %d rows, CPU | %.2f ms | %.2f ms at %d rows | %.2fx | <= 2.00x "
        "and <= 20 ms |\n",
        large, b.clickCpuMs, a.clickCpuMs, small,
        a.clickCpuMs > 0 ? b.clickCpuMs / a.clickCpuMs : 0.0);
    std::printf(
        "| a letter typed into the list at %d rows, CPU | %.2f ms | %.2f ms at %d rows | %.2fx | "
        "<= 2.00x and <= 20 ms |\n",
        large, b.typedCpuMs, a.typedCpuMs, small,
        a.typedCpuMs > 0 ? b.typedCpuMs / a.typedCpuMs : 0.0);
    std::printf(
        "| a letter no user ID begins with at %d rows, CPU | %.2f ms | %.2f ms at %d rows | "
        "%.2fx | shown only |\n",
        large, b.unmatchedCpuMs, a.unmatchedCpuMs, small,
        a.unmatchedCpuMs > 0 ? b.unmatchedCpuMs / a.unmatchedCpuMs : 0.0);
    std::printf(
        "| add dialog open and cancel at %d rows | %.1f ms (CPU %.1f ms) | %.1f ms (CPU %.1f ms) "
        "at %d rows | %.2fx | <= 60 ms |\n",
        large, b.dialogMs, b.dialogCpuMs, a.dialogMs, a.dialogCpuMs, small,
        a.dialogMs > 0 ? b.dialogMs / a.dialogMs : 0.0);
    ::ExitProcess(0);
}
