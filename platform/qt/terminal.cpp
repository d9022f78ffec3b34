// The terminal over POSIX: isatty, /dev/tty with termios echo off, signals that restore it.
// Win32 uses GetConsoleMode/SetConsoleMode on CONIN$ and WriteConsoleW for UTF-8 text.
#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/detail/terminal_io.h"

namespace platform::terminal {
namespace {

// What a signal handler needs to give the terminal its echo back.
volatile sig_atomic_t g_restoreFd = -1;
termios g_saved;

// SIGTSTP is in the list too, so suspending at a hidden prompt also gives the shell a terminal
// that echoes.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Uses only calls allowed in a signal handler. The signal is blocked while its handler runs, so
// the raised one waits until the return and then takes its default action.
void RestoreAndReraise(int sig) {
    if (g_restoreFd >= 0)
        ::tcsetattr(g_restoreFd, TCSAFLUSH, &g_saved);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// A write may take only part: if 4 of 10 bytes go out, the loop continues with the other 6. Empty
// input succeeds without a write.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

volatile sig_atomic_t g_interrupted = 0;

void NoteInterrupt(int) {
    g_interrupted = 1;
    ::signal(SIGINT, SIG_DFL);  // the second one ends the process
}

}  // namespace

// sa_flags stays zero, so a blocked read returns EINTR on the first Ctrl+C. The read loops here
// retry, so callers learn of it only through Interrupted().
void CatchInterrupt() {
    struct sigaction note {};
    note.sa_handler = NoteInterrupt;
    sigemptyset(&note.sa_mask);
    ::sigaction(SIGINT, &note, nullptr);
}

bool Interrupted() {
    return g_interrupted != 0;
}

// Death by a signal skips the stdio buffers, hence the flush first. _exit is reached only if the
// raise returns, with 128 + 2 for SIGINT.
void EndByInterrupt() {
    std::fflush(stdout);
    ::signal(SIGINT, SIG_DFL);
    ::raise(SIGINT);
    ::_exit(130);
}

// The program name is skipped; an argc of 0 gives an empty range instead of stepping past the end.
std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// A variable set to nothing gives an empty string, an unset one nullopt.
std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool IsTerminal(Stream stream) {
    const int fd = stream == Stream::In ? 0 : stream == Stream::Out ? 1 : 2;
    return ::isatty(fd) == 1;
}

namespace {

// Reads one line from the terminal `fd` into `line`, without its CR LF or LF; false when the
// terminal ended or the line grew past kMaxTerminalLine before its end.
bool ReadLine(int fd, std::string& line) {
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // The size is tested before the byte is appended, so the line cannot outgrow
        // kMaxTerminalLine.
        if (n <= 0 || line.size() >= kMaxTerminalLine)
            return false;
        if (c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

}  // namespace

std::optional<std::string> ReadTerminalLine(std::string_view prompt, bool echo) {
    // The controlling terminal is opened directly, so the prompt works even with stdin and stdout
    // redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios saved;
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    if (echo) {
        WriteAll(fd, prompt);
        std::string line;
        const bool ended = !ReadLine(fd, line);
        ::close(fd);
        if (ended)
            return std::nullopt;
        return line;
    }
    // g_saved is filled before any handler can run, and g_restoreFd is set after them: a signal in
    // between sees -1 and leaves the terminal alone.
    g_saved = saved;
    struct sigaction restore {};
    restore.sa_handler = RestoreAndReraise;
    sigemptyset(&restore.sa_mask);
    struct sigaction previous[std::size(kSignals)];
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &restore, &previous[i]);
    g_restoreFd = fd;

    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    quiet.c_lflag |= ECHONL;  // the line end still shows, so the next output starts anew
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    WriteAll(fd, prompt);

    std::string line;
    const bool ended = !ReadLine(fd, line);

    ::tcsetattr(fd, TCSAFLUSH, &saved);
    // Cleared once the echo is back and before fd is closed, so a late signal cannot touch a
    // closed descriptor.
    g_restoreFd = -1;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
    if (ended)
        WriteAll(fd, "\n");
    ::close(fd);
    if (ended) {
        Scrub(line);
        return std::nullopt;
    }
    return line;
}

InputStatus ReadStandardInput(std::string& bytes, std::size_t limit) {
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return InputStatus::Failed;
        if (n == 0)
            return InputStatus::Read;
        // Input of exactly limit bytes passes. On TooLarge or Failed, bytes keeps the chunks read
        // before.
        if (bytes.size() + static_cast<std::size_t>(n) > limit)
            return InputStatus::TooLarge;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WriteBytes(Stream stream, std::string_view bytes) {
    return detail::WriteStdio(stream, bytes);
}

}  // namespace platform::terminal
