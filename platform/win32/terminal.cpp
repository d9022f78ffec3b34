// The console over Win32: GetConsoleMode on the standard handles, CONIN$ with its echo mode
// off for secrets, WriteConsoleW for UTF-8 text. Qt/POSIX uses isatty, /dev/tty and termios.
#include "platform/terminal.h"

#include <cstdio>

#include "platform/codec.h"
#include "platform/detail/terminal_io.h"
// None of the platform's types are used here, so the system's headers come whole (the
// renames of win32_api.h would break shellapi.h, which CommandLineToArgvW needs).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace platform::terminal {
namespace {

HANDLE StdHandle(Stream stream) {
    return ::GetStdHandle(stream == Stream::In    ? STD_INPUT_HANDLE
                          : stream == Stream::Out ? STD_OUTPUT_HANDLE
                                                  : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetFileType(h) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(h, &mode);
}

bool WriteConsoleText(HANDLE h, std::string_view utf8) {
    const std::u16string wide = codec::Utf8ToUtf16(utf8);
    DWORD written = 0;
    return ::WriteConsoleW(h, reinterpret_cast<const wchar_t*>(wide.data()),
                           static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}

// What the Ctrl+C handler needs to give the console its echo back.
HANDLE g_restoreInput = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;

BOOL WINAPI RestoreOnBreak(DWORD) {
    if (g_restoreInput != INVALID_HANDLE_VALUE)
        ::SetConsoleMode(g_restoreInput, g_savedMode);
    return FALSE;  // the default handling ends the process
}

volatile LONG g_interrupted = 0;

BOOL WINAPI NoteInterrupt(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    // The second one ends the process.
    return ::InterlockedExchange(&g_interrupted, 1) == 0;
}

}  // namespace

void CatchInterrupt() {
    ::SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}

bool Interrupted() {
    return g_interrupted != 0;
}

void EndByInterrupt() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::ExitProcess(static_cast<UINT>(0xC000013AL));  // STATUS_CONTROL_C_EXIT
}

std::vector<std::string> Arguments(int, char**) {
    // The narrow argv holds the system's ANSI code page, where a character it lacks is '?'.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; wide && i < count; ++i) {
        const std::u16string_view arg(reinterpret_cast<const char16_t*>(wide[i]));
        out.push_back(codec::Utf16ToUtf8(arg));
    }
    if (wide)
        ::LocalFree(wide);
    return out;
}

std::optional<std::string> Environment(const char* name) {
    const std::u16string wideName = codec::Utf8ToUtf16(name);
    const auto* n = reinterpret_cast<const wchar_t*>(wideName.c_str());
    const DWORD size = ::GetEnvironmentVariableW(n, nullptr, 0);
    if (size == 0)
        return std::nullopt;  // not set (an empty value needs a size of 1)
    std::u16string value(size, u'\0');
    const DWORD got = ::GetEnvironmentVariableW(n, reinterpret_cast<wchar_t*>(value.data()), size);
    value.resize(got < size ? got : 0);
    return codec::Utf16ToUtf8(value);
}

bool IsTerminal(Stream stream) {
    return IsConsole(StdHandle(stream));
}

std::optional<std::string> ReadTerminalLine(std::string_view prompt, bool echo) {
    HANDLE in =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE out =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE ||
        !::GetConsoleMode(in, &saved)) {
        if (in != INVALID_HANDLE_VALUE)
            ::CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE)
            ::CloseHandle(out);
        return std::nullopt;
    }
    g_savedMode = saved;
    g_restoreInput = in;
    ::SetConsoleCtrlHandler(RestoreOnBreak, TRUE);
    const DWORD lineMode = saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    ::SetConsoleMode(in, echo ? lineMode | ENABLE_ECHO_INPUT : lineMode & ~ENABLE_ECHO_INPUT);
    WriteConsoleText(out, prompt);

    std::u16string line;
    bool ended = false;
    for (;;) {
        wchar_t c;
        DWORD got = 0;
        if (!::ReadConsoleW(in, &c, 1, &got, nullptr) || got == 0 ||
            line.size() >= kMaxTerminalLine) {
            ended = true;
            break;
        }
        if (c == L'\n')
            break;
        if (c == L'\r')
            continue;
        if (c == 0x1A) {  // Ctrl+Z: the end of input
            ended = true;
            break;
        }
        line += static_cast<char16_t>(c);
    }
    ::SetConsoleMode(in, saved);
    g_restoreInput = INVALID_HANDLE_VALUE;
    ::SetConsoleCtrlHandler(RestoreOnBreak, FALSE);
    if (!echo)
        WriteConsoleText(out, "\r\n");
    ::CloseHandle(in);
    ::CloseHandle(out);
    std::string utf8 = codec::Utf16ToUtf8(line);
    for (char16_t& c : line)
        *static_cast<volatile char16_t*>(&c) = 0;
    if (ended) {
        Scrub(utf8);
        return std::nullopt;
    }
    return utf8;
}

InputStatus ReadStandardInput(std::string& bytes, std::size_t limit) {
    bytes.clear();
    HANDLE in = StdHandle(Stream::In);
    if (in == INVALID_HANDLE_VALUE || in == nullptr)
        return InputStatus::Failed;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer, sizeof buffer, &got, nullptr)) {
            // A pipe whose writer has closed it ends the input.
            return ::GetLastError() == ERROR_BROKEN_PIPE ? InputStatus::Read : InputStatus::Failed;
        }
        if (got == 0)
            return InputStatus::Read;
        if (bytes.size() + got > limit)
            return InputStatus::TooLarge;
        bytes.append(buffer, got);
    }
}

bool WriteBytes(Stream stream, std::string_view bytes) {
    HANDLE h = StdHandle(stream);
    if (IsConsole(h)) {
        std::fflush(stream == Stream::Err ? stderr : stdout);
        return WriteConsoleText(h, bytes);
    }
    return detail::WriteStdio(stream, bytes);
}

}  // namespace platform::terminal
