// The process's arguments, environment, standard streams and terminal, for programs of the
// command line. Text here is UTF-8, whatever the system's code page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::terminal {

enum class Stream { In, Out, Err };

// The arguments after the program's name as UTF-8 (`argc` and `argv` as main got them).
std::vector<std::string> Arguments(int argc, char** argv);

// The value of environment variable `name` as UTF-8; nullopt when it is not set.
std::optional<std::string> Environment(const char* name);

// True when `stream` is attached to a terminal.
bool IsTerminal(Stream stream);

// Writes `prompt` to the process's terminal and reads one line from it, with or without
// echo: the line's bytes without its end (at most kMaxTerminalLine of them). nullopt when
// there is no terminal or its input ended first. Without echo, the terminal gets its echo
// back, also when a signal ends the process meanwhile.
std::optional<std::string> ReadTerminalLine(std::string_view prompt, bool echo);
inline constexpr std::size_t kMaxTerminalLine = 64 * 1024;
// ReadTerminalLine without echo, for a secret.
std::optional<std::string> ReadSecret(std::string_view prompt);

// Standard input read whole, as bytes (no line-end translation), up to `limit` bytes.
enum class InputStatus { Read, TooLarge, Failed };
InputStatus ReadStandardInput(std::string& bytes, std::size_t limit);

// Writes UTF-8 text to Out or Err, in the form a terminal or file there expects; false
// when it could not be written (errno then says why).
bool Write(Stream stream, std::string_view utf8);
// Writes bytes to Out or Err as they are; to a console, they are taken as UTF-8.
bool WriteBytes(Stream stream, std::string_view bytes);
// Hands what Write buffered for `stream` to the system; false when that failed (a full
// disk, a closed pipe; errno says why).
bool Flush(Stream stream);

// From now on an interrupt (Ctrl+C) only sets a flag, so a run of exchanges can stop between
// two of them; a second interrupt ends the process at once.
void CatchInterrupt();
// True when an interrupt came since CatchInterrupt.
bool Interrupted();
// Ends the process as an interrupt would have ended it.
[[noreturn]] void EndByInterrupt();

// Overwrites the bytes of `secret` before it is released.
void Scrub(std::string& secret);

}  // namespace platform::terminal
