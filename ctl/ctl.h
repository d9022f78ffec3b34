// tavrelctl: the accounts of a Tavrel server from the command line, on the protocol code
// the window uses (connection, login, requests, user list).
#pragma once

namespace ctl {

// Exit codes.
inline constexpr int kDone = 0;
inline constexpr int kRefused = 1;  // the server (or a check before sending) refused something
inline constexpr int kUsage = 2;
inline constexpr int kBroken = 3;  // no connection, or an exchange that broke

// Runs the command line `argv` (argv[0] the program) and returns the exit code.
int Run(int argc, char** argv);

}  // namespace ctl
