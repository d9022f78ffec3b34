// The process's arguments, environment, standard streams and terminal, for programs of the
// command line. Text here is UTF-8, whatever the system's code page.
#pragma once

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

// Writes `prompt` to the process's terminal and reads one line from it without echo: the
// line's bytes without its end. nullopt when there is no terminal or its input ended first.
// The terminal gets its echo back, also when a signal ends the process meanwhile.
std::optional<std::string> ReadSecret(std::string_view prompt);

// Writes UTF-8 text to Out or Err, in the form a terminal or file there expects.
void Write(Stream stream, std::string_view utf8);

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
