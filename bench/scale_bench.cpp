// tavrel-server at scale, each figure against its baseline in the same run:
//   change   a change (add, modify, delete; one connection each) at 10k / 100k / 1M accounts
//            against the same change at 10k; the list right after against a raw reading of
//            the same bytes; the server's memory against the reply's bytes
//   adders   1 / 2 / 4 / 8 / 15 clients adding accounts at once at the default hash cost,
//            against argon2id of as many passwords in as many processes (the hashing floor)
//   ctl      tavrelctl import of new accounts with its default jobs, against argon2id of as
//            many passwords in one process per core (the floor); and with one job
//   output   tavrelctl's list in every format and its export at 100k accounts, against a
//            process that dumps the same reply's bytes
// Usage: tavrel_scale_bench [change] [adders] [ctl] [output]   (none: all)
// Environment: TAVREL_SCALE_REPS (5), TAVREL_SCALE_SIZES (10000,100000,1000000),
// TAVREL_SCALE_CHANGES (30 of each kind per repetition), TAVREL_SCALE_ADDS (60 accounts per
// repetition of the adders), TAVREL_SCALE_IMPORT (2000 accounts for tavrelctl's import with
// its default jobs; 100000 is the full-size run), TAVREL_SCALE_IMPORT_SERIAL (150, one job),
// TAVREL_SCALE_OUTPUT (100000 accounts for the output) and TAVREL_SCALE_TAVRELCTL (the
// tavrelctl the output runs: another build's, to compare it against the same baseline).
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/list_server.h"
#include "bench/raw_socket.h"
#include "bench/server_process.h"
#include "bench/table.h"

#ifndef TAVRELCTL_PATH
#define TAVRELCTL_PATH ""  // a build without the command line: its figures are left out
#endif

namespace {

using namespace tavrel_bench;

// A value that is unset, not a number, zero or negative gives the fallback, so a setting of 0
// cannot switch a part off. Callers can rely on a result of at least 1 as long as their fallback
// is.
int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// Items that do not parse to a positive number are dropped: "10000,x,50000" gives 10000 and 50000.
// The order is kept, and it matters, because Changes takes the first size as the baseline for the
// others.
std::vector<int> EnvSizes() {
    const char* v = std::getenv("TAVREL_SCALE_SIZES");
    std::vector<int> sizes;
    std::stringstream in(v ? v : "10000,100000,1000000");
    for (std::string item; std::getline(in, item, ',');)
        if (std::atoi(item.c_str()) > 0)
            sizes.push_back(std::atoi(item.c_str()));
    return sizes;
}

// The colon is part of the key, so a field whose name merely begins the same way does not match.
// atol skips the blanks before the number and stops at the unit after it. The result is -1 when
// the process has gone or has no such field.
long StatusKb(int pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

// The four bytes are in the host's own order, and Exchange reads its reply back the same way. The
// string may hold zero bytes (11 is 0B 00 00 00 on a little-endian machine), so its size must
// travel with it; a C string would cut it short.
std::string Int32(std::int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// One account per line, its four fields parted by tabs. For i = 7 the ID is user7, the password
// pw7, the name ends in 7 and the last field is 1, the remainder of 7 by 2.
std::vector<std::string> ImportLines(int n) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        lines.push_back("user" + std::to_string(i) + "\tpw" + std::to_string(i) + "\t\x96\xbc " +
                        std::to_string(i) + "\t" + std::to_string(i % 2));
    return lines;
}

// Returns a connected socket past its login, which the caller must close. The server's answer is
// 16 bytes, and a first byte of 0 means accepted. A failure ends the whole process, so callers do
// not test the result.
int LoggedIn(int port) {
    const int fd = Dial(port);
    char reply[16];
    if (fd < 0 || !SendAll(fd, std::string("admin\r\n") + ServerProcess::kAdminPassword + "\r\n") ||
        !ReadExact(fd, reply, sizeof reply) || reply[0] != 0) {
        std::fprintf(stderr, "scale_bench: login failed\n");
        std::exit(1);
    }
    return fd;
}

// One request on a connection of its own; its 4-byte reply.
std::int32_t Exchange(int port, const std::string& request) {
    // The connection and the login are part of what a caller times around this call, which is why
    // Changes also measures a bare round trip.
    const int fd = LoggedIn(port);
    // This start value does not reach a caller: either all four bytes are overwritten by the reply
    // or the process exits.
    std::int32_t v = -99;
    if (!SendAll(fd, request) || !ReadExact(fd, reinterpret_cast<char*>(&v), 4)) {
        std::fprintf(stderr, "scale_bench: no reply\n");
        std::exit(1);
    }
    ::close(fd);
    return v;
}

// The body shared by the add (8) and modify (10) requests: three texts, each ended by CR LF, then
// a 4-byte 1 with no line end after it.
std::string Account(const std::string& id, const std::string& pw, const std::string& name) {
    return id + "\r\n" + pw + "\r\n" + name + "\r\n" + Int32(1);
}

// Counts bytes until the peer closes and throws the data away. An interrupted recv is tried again;
// another error ends the count just as a close does, so the result is what arrived up to then.
std::size_t ReadToEnd(int fd) {
    static char buf[1 << 18];
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return total;
        total += static_cast<std::size_t>(n);
    }
}

// Without `expected` the reply's length is unknown and the peer's close marks its end. With it,
// reading stops once that many bytes are in, whether or not the peer has closed. A result below
// `expected` means the connection ended early.
std::size_t RawList(int port, std::size_t expected = SIZE_MAX) {
    const int fd = LoggedIn(port);
    SendAll(fd, Int32(11));
    std::size_t n = 0;
    if (expected == SIZE_MAX) {
        n = ReadToEnd(fd);
    } else {
        static char buf[1 << 18];
        while (n < expected) {
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0)
                break;
            n += static_cast<std::size_t>(r);
        }
    }
    ::close(fd);
    return n;
}

// Each size gets its own server, and each repetition adds one sample per figure. The password hash
// is set to its "min" cost here, so that hashing weighs little in the time of an add or a modify.
void Changes(int reps) {
    const std::vector<int> sizes = EnvSizes();
    const int kinds = EnvInt("TAVREL_SCALE_CHANGES", 30);
    // All of these run parallel to `sizes`: index s is the same account count in each. Within a
    // Stat, sample r belongs to repetition r, which the ratios printed below depend on.
    std::vector<Stat> change(sizes.size()), add(sizes.size()), modify(sizes.size()),
        del(sizes.size()), listRatio(sizes.size()), memRatio(sizes.size()), raw(sizes.size());
    std::vector<std::size_t> replyBytes(sizes.size());
    for (std::size_t s = 0; s < sizes.size(); ++s) {
        const auto started = Clock::now();
        ServerProcess server(ImportLines(sizes[s]), "min");
        std::fprintf(stderr, "scale_bench: %d accounts imported in %.1f s\n", sizes[s],
                     MsSince(started) / 1000);
        const int port = server.port();
        RawList(port);  // the reply made and sent once
        for (int r = 0; r < reps; ++r) {
            // A raw round trip: login and a request the server only answers.
            auto t = Clock::now();
            for (int i = 0; i < kinds; ++i)
                Exchange(port, Int32(99));
            // The sample is the mean of `kinds` round trips, so it compares directly with the
            // means for add, modify and delete.
            raw[s].Add(MsSince(t) / kinds);
            double a = 0, m = 0, d = 0;
            for (int i = 0; i < kinds; ++i) {
                // Spread over the list: the IDs sort among the imported ones.
                const std::string id = "user" + std::to_string(i * 7919 % std::max(1, sizes[s])) +
                                       "x" + std::to_string(r);
                t = Clock::now();
                // The order of the three requests is fixed: modify and delete need the account
                // that add has just made, and delete brings the list back to its earlier size.
                // Success is 0 for an add but 1 for a modify or a delete.
                if (Exchange(port, Int32(8) + Account(id, "pw", "added")) != 0) {
                    std::fprintf(stderr, "scale_bench: add refused\n");
                    std::exit(1);
                }
                a += MsSince(t);
                t = Clock::now();
                if (Exchange(port, Int32(10) + Account(id, "pw2", "modified")) != 1) {
                    std::fprintf(stderr, "scale_bench: modify refused\n");
                    std::exit(1);
                }
                m += MsSince(t);
                t = Clock::now();
                if (Exchange(port, Int32(9) + id + "\r\n") != 1) {
                    std::fprintf(stderr, "scale_bench: delete refused\n");
                    std::exit(1);
                }
                d += MsSince(t);
            }
            add[s].Add(a / kinds);
            modify[s].Add(m / kinds);
            del[s].Add(d / kinds);
            // The mean over all three kinds: with 30 of each, the summed time is divided by 90.
            change[s].Add((a + m + d) / (3 * kinds));

            // The list right after a change, against a raw reading of the same bytes.
            Exchange(port, Int32(8) + Account("fresh" + std::to_string(r), "pw", "n"));
            // The clock starts after the add above, so only the list is timed. That added account
            // stays, and its ID carries the repetition number so that the next repetition does not
            // add a duplicate.
            t = Clock::now();
            const std::size_t bytes = RawList(port);
            const double list = MsSince(t);
            // The baseline sends as many bytes as the real reply had, though all zero; only their
            // number counts, as RawList does not look at them.
            ListServer same(std::string(bytes, '\0'));
            // Restarted here so that building the string and starting the baseline server stay out
            // of the time. Both readings go through RawList and so both include a login.
            t = Clock::now();
            RawList(same.port(), bytes);
            listRatio[s].Add(list / MsSince(t));
            replyBytes[s] = bytes;
            // The kernel gives VmRSS in units of 1024 bytes. With 20480 kB resident and a reply of
            // 10485760 bytes the ratio is 2.
            memRatio[s].Add(StatusKb(server.pid(), "VmRSS") * 1024.0 / static_cast<double>(bytes));
        }
    }
    std::printf(
        "\n| tavrel-server, a change (%d of each kind per repetition) | median (lowest-"
        "highest) | target | |\n|---|---|---|---|\n",
        kinds);
    for (std::size_t s = 0; s < sizes.size(); ++s) {
        const std::string at = std::to_string(sizes[s]) + " accounts";
        PrintRow(at + ": a change, ms (add " + Ms(add[s]) + ", modify " + Ms(modify[s]) +
                     ", delete " + Ms(del[s]) + "; raw round trip " + Ms(raw[s]) + ")",
                 change[s], "", 0, Target::Report, "");
        // The first size is the baseline itself and gets no ratio row.
        if (s > 0) {
            Stat ratio;
            // Repetition r is divided by repetition r of the first size, so the spread shown is
            // that of the ratios. A change of 0.6 ms against 0.5 ms gives 1.2, within the target
            // of 1.5.
            for (std::size_t r = 0; r < change[s].v.size() && r < change[0].v.size(); ++r)
                ratio.Add(change[s].v[r] / change[0].v[r]);
            PrintRow(at + ": a change / the same at " + std::to_string(sizes[0]), ratio, "", 1.5,
                     Target::AtMost);
        }
        char mb[64];
        std::snprintf(mb, sizeof mb, "(reply %.1f MB)", static_cast<double>(replyBytes[s]) / 1e6);
        PrintRow(at + ": a list right after a change / raw reading of the same bytes", listRatio[s],
                 "", 2.0, Target::AtMost);
        PrintRow(at + ": server's resident memory / reply bytes", memRatio[s], mb, 0,
                 Target::Report);
    }
}

// Hashes `count` passwords at the interactive cost in `procs` processes at once; ms.
double HashFloor(int count, int procs) {
    const auto t = Clock::now();
    std::vector<pid_t> kids;
    for (int p = 0; p < procs; ++p) {
        // The remainder goes to the first processes, one password each. For 60 passwords in 8
        // processes, 60 / 8 is 7 with 4 left over, so four processes hash 8 and four hash 7.
        // `procs` must not be 0.
        const int mine = count / procs + (p < count % procs ? 1 : 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            char out[crypto_pwhash_STRBYTES];
            for (int i = 0; i < mine; ++i) {
                const std::string pw = "pw" + std::to_string(i);
                // The salt is made inside this call and the cost is set by the two limits, so it
                // does no harm that the processes hash the same passwords as each other.
                if (crypto_pwhash_str(out, pw.data(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                      crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
                    std::_Exit(1);
            }
            // _Exit skips the destructors and the stdio flush. With a plain exit the child would
            // print again whatever the parent had buffered at the fork.
            std::_Exit(0);
        }
        kids.push_back(pid);
    }
    // The time runs until the last child has ended, so the slowest process sets the floor.
    for (pid_t k : kids)
        ::waitpid(k, nullptr, 0);
    return MsSince(t);
}

// `clients` threads add `count` accounts between them, one connection per add; ms.
double Adders(int port, int count, int clients, const std::string& prefix) {
    // The counter shares out the work: next++ hands each index to one thread only, so no account
    // is added twice. With a count of 60 the threads get 0 to 59 between them, and each stops on
    // its first number of 60 or more.
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto t = Clock::now();
    std::vector<std::thread> pool;
    for (int c = 0; c < clients; ++c)
        pool.emplace_back([&] {
            for (int i; (i = next++) < count;) {
                if (Exchange(port, Int32(8) + Account(prefix + std::to_string(i),
                                                      "pw" + std::to_string(i), "n")) != 0)
                    failed = true;
            }
        });
    // The threads use `next`, `failed` and the parameters by reference, so they must all have
    // ended before `failed` is judged and the function returns.
    for (auto& th : pool)
        th.join();
    if (failed) {
        std::fprintf(stderr, "scale_bench: an add was refused\n");
        std::exit(1);
    }
    return MsSince(t);
}

// One server takes the accounts of every level and repetition, so its list grows through the run.
// That is why each call of Adders needs a prefix of its own.
void ParallelAdders(int reps) {
    const int count = EnvInt("TAVREL_SCALE_ADDS", 60);
    const std::vector<int> levels = {1, 2, 4, 8, 15};
    std::vector<Stat> ms(levels.size()), floorMs(levels.size()), overFloor(levels.size());
    ServerProcess server({}, "interactive");
    // About half the repetitions, rounded so that at least one remains: 5 gives 3, and 1 gives 1.
    for (int r = 0; r < std::max(1, reps / 2 + 1); ++r) {
        for (std::size_t l = 0; l < levels.size(); ++l) {
            // The floor is measured right before the adders of the same level, with as many
            // processes as there are clients, so both meet much the same load on the machine.
            const double f = HashFloor(count, levels[l]);
            const double a = Adders(server.port(), count, levels[l],
                                    "p" + std::to_string(r) + "_" + std::to_string(l) + "_");
            ms[l].Add(a);
            floorMs[l].Add(f);
            overFloor[l].Add(a / f);
        }
    }
    std::printf(
        "\n| tavrel-server, %d accounts added by N clients at once (interactive cost) | "
        "median (lowest-highest) | target | |\n|---|---|---|---|\n",
        count);
    for (std::size_t l = 0; l < levels.size(); ++l) {
        // The single client's time divided by this level's, within the same repetition: 1200 ms
        // against 300 ms is a speed-up of 4. For the first level it would be 1 throughout, so that
        // row is not printed.
        Stat speedup;
        for (std::size_t r = 0; r < ms[l].v.size(); ++r)
            speedup.Add(ms[0].v[r] / ms[l].v[r]);
        const std::string n = std::to_string(levels[l]);
        PrintRow(n + " clients: ms", ms[l],
                 "(floor: argon2id in " + n + " processes " + Ms(floorMs[l]) + ")", 0,
                 Target::Report, "");
        PrintRow(n + " clients: time / the floor in " + n + " processes", overFloor[l], "", 1.5,
                 Target::AtMost);
        if (l > 0)
            PrintRow(n + " clients: speed-up over 1 client", speedup, "", 0, Target::Report);
    }
}

// The administrator password in a file for the owner alone, as tavrelctl requires.
void WritePasswordFile(const std::string& path) {
    // The mode takes effect only when open creates the file. Both callers pass a path in a
    // directory mkdtemp has just made, so that is the case here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string line = std::string(ServerProcess::kAdminPassword) + "\n";
    // A short write counts as a failure too, since a cut password would only show later as a
    // refused login.
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::fprintf(stderr, "scale_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// Runs tavrelctl with `args` against `port`; its exit code, -1 when it could not run.
int RunCtl(int port, const std::string& passwordFile, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (int null = ::open("/dev/null", O_WRONLY); null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::setenv("TAVREL_SERVER", "127.0.0.1", 1);
        ::setenv("TAVREL_PORT", std::to_string(port).c_str(), 1);
        ::setenv("TAVREL_ADMIN_PASSWORD_FILE", passwordFile.c_str(), 1);
        std::vector<std::string> all = {"tavrelctl"};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers lead into the strings of `all`, so `all` must not change or go away
        // between here and execv.
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(TAVRELCTL_PATH, argv.data());
        // Reached only when execv fails. The parent then sees 127 as an ordinary exit code.
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// tavrelctl import of new accounts at the interactive cost (default jobs, and one job for
// a smaller count) against argon2id of as many passwords in one process per core.
void CtlImport(int reps) {
    if (std::string_view(TAVRELCTL_PATH).empty())
        return;
    const int count = EnvInt("TAVREL_SCALE_IMPORT", 2000);
    const int serial = EnvInt("TAVREL_SCALE_IMPORT_SERIAL", 150);
    // hardware_concurrency may return 0 when the count is not known, and HashFloor divides by this
    // number.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tavrel-scale-XXXXXX";
    if (!::mkdtemp(dir))
        return;
    const std::string pwFile = std::string(dir) + "/admin-pw";
    WritePasswordFile(pwFile);
    // Writes the header and n rows, such as "m0_7,name 7,1,pw-7", and returns the path. The stream
    // closes as the lambda returns, so the file is complete before tavrelctl opens it.
    auto csv = [&](const std::string& prefix, int n) {
        const std::string path = std::string(dir) + "/" + prefix + ".csv";
        std::ofstream out(path, std::ios::binary);
        out << "user_id,user_name,shared,password\n";
        for (int i = 0; i < n; ++i)
            out << prefix << i << ",name " << i << "," << i % 2 << ",pw-" << i << "\n";
        return path;
    };
    Stat parallel, floorMs, ratio, one, oneFloor, oneRatio;
    for (int r = 0; r < std::max(1, reps / 2 + 1); ++r) {
        // A new, empty server for each repetition, so the large import does not start from a list
        // that earlier ones have filled. The prefixes m and s keep the accounts of the two imports
        // on it apart.
        ServerProcess server({}, "interactive");
        const std::string many = csv("m" + std::to_string(r) + "_", count);
        const std::string few = csv("s" + std::to_string(r) + "_", serial);
        const double f = HashFloor(count, cores);
        auto t = Clock::now();
        if (RunCtl(server.port(), pwFile, {"import", many}) != 0) {
            std::fprintf(stderr, "scale_bench: the import failed\n");
            std::exit(1);
        }
        const double p = MsSince(t);
        parallel.Add(p);
        floorMs.Add(f);
        ratio.Add(p / f);
        const double f1 = HashFloor(serial, 1);
        t = Clock::now();
        const int rc = RunCtl(server.port(), pwFile, {"import", few, "--jobs", "1"});
        // Skipped before anything is added, so `one`, `oneFloor` and `oneRatio` stay equally long;
        // the figures of the import with default jobs are already stored.
        if (rc == 2)
            continue;  // a tavrelctl without --jobs (the one-at-a-time import of before)
        if (rc != 0) {
            std::fprintf(stderr, "scale_bench: the import with one job failed\n");
            std::exit(1);
        }
        const double o = MsSince(t);
        one.Add(o);
        oneFloor.Add(f1);
        oneRatio.Add(o / f1);
    }
    // Only after the last run, as each one reads the password file and its CSV from here.
    std::filesystem::remove_all(dir);
    std::printf(
        "\n| tavrelctl import of new accounts (interactive cost) | median (lowest-highest) | "
        "target | |\n|---|---|---|---|\n");
    const std::string n = std::to_string(count), c = std::to_string(cores);
    PrintRow(n + " accounts, default jobs: time / argon2id of as many in " + c + " processes",
             ratio, "(" + Ms(parallel) + " / " + Ms(floorMs) + ")", 1.5, Target::AtMost);
    PrintRow(std::to_string(serial) + " accounts, one job: time / argon2id in one process",
             oneRatio, "(" + Ms(one) + " / " + Ms(oneFloor) + ")", 0, Target::Report);
}

// The baseline of tavrelctl's output: a process that logs in, asks for the list and writes
// every byte of the reply to its standard output as it arrives.
int RawDump(int port) {
    // TimedProcess runs this as a separate process through --raw-dump, so the baseline carries the
    // cost of a process start and a login just as tavrelctl does.
    const int fd = LoggedIn(port);
    SendAll(fd, Int32(11));
    static char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // write may take only part of the buffer; the loop goes on from `done` until all n bytes
        // are out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                ::write(STDOUT_FILENO, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return 1;
            done += w;
        }
    }
    ::close(fd);
    return 0;
}

// Runs `argv` with standard output and error on /dev/null; ms from start to exit.
double TimedProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // The clock covers the fork, the program's start, its work and its exit.
    const auto t = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (int null = ::open("/dev/null", O_WRONLY); null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // putenv keeps the pointer and makes no copy. The strings belong to the caller's vector,
        // which the child still has in its own memory until execv.
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A run that fails ends the benchmark; otherwise an early exit would be recorded as a very
    // fast run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "scale_bench: %s failed\n", args[0].c_str());
        std::exit(1);
    }
    return MsSince(t);
}

// tavrelctl's list in every format and its export, against the raw dump of the same reply.
void CtlOutput(int reps) {
    const char* other = std::getenv("TAVREL_SCALE_TAVRELCTL");
    const std::string tavrelctl = other && *other ? other : TAVRELCTL_PATH;
    if (tavrelctl.empty())
        return;
    const int accounts = EnvInt("TAVREL_SCALE_OUTPUT", 100000);
    ServerProcess server(ImportLines(accounts), "min");
    char dir[] = "/tmp/tavrel-scale-XXXXXX";
    if (!::mkdtemp(dir))
        return;
    const std::string pwFile = std::string(dir) + "/admin-pw";
    WritePasswordFile(pwFile);
    const std::vector<std::string> env = {"TAVREL_SERVER=127.0.0.1",
                                          "TAVREL_PORT=" + std::to_string(server.port()),
                                          "TAVREL_ADMIN_PASSWORD_FILE=" + pwFile};
    const std::vector<std::vector<std::string>> commands = {
        {"export"},
        {"export", "--encoding", "cp932"},
        {"list"},
        {"list", "--format", "tsv"},
        {"list", "--format", "csv"},
        {"list", "--format", "json"},
        {"list", "--fields", "user_name,shared", "--no-headers"},
        {"list", "--encoding", "cp932"},
        {"list", "--format", "tsv", "--encoding", "cp932"},
        {"list", "--format", "csv", "--fields", "user_name,user_id", "--no-headers", "--encoding",
         "cp932"},
        {"list", "--format", "json", "--fields", "user_id,shared"},
    };
    std::vector<Stat> ratio(commands.size()), ms(commands.size());
    Stat raw;
    const std::string self = "/proc/self/exe";
    char exe[4096] = {};
    if (::readlink(self.c_str(), exe, sizeof exe - 1) <= 0)
        return;
    for (int r = 0; r < reps; ++r) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            const double base =
                TimedProcess({exe, "--raw-dump", std::to_string(server.port())}, env);
            std::vector<std::string> args = {tavrelctl};
            args.insert(args.end(), commands[c].begin(), commands[c].end());
            const double t = TimedProcess(args, env);
            raw.Add(base);
            ms[c].Add(t);
            ratio[c].Add(t / base);
        }
    }
    std::filesystem::remove_all(dir);
    std::printf(
        "\n| tavrelctl's output, %d accounts, to /dev/null | median (lowest-highest) | target "
        "| |\n|---|---|---|---|\n",
        accounts);
    for (std::size_t c = 0; c < commands.size(); ++c) {
        std::string name = "tavrelctl";
        for (const std::string& a : commands[c])
            name += " " + a;
        PrintRow(name + " / raw dump of the same reply", ratio[c],
                 "(" + Ms(ms[c]) + " / " + Ms(raw) + ")", 3.0, Target::AtMost);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before anything is printed, because in this mode standard output carries the bytes of
    // the reply and nothing else.
    if (argc == 3 && std::string_view(argv[1]) == "--raw-dump")
        return RawDump(std::atoi(argv[2]));
    if (argc == 3 && std::string_view(argv[1]) == "--serve") {
        // For profiling: tavrel-server with N accounts until killed; prints its port.
        ServerProcess server(ImportLines(std::atoi(argv[2])), "min");
        std::printf("%d\n", server.port());
        // Into a pipe, stdout is buffered, and without the flush the reader would wait for the
        // port while this process sleeps in pause.
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    ::signal(SIGPIPE, SIG_IGN);
    // Must come before the first HashFloor; the processes forked there inherit the initialised
    // library.
    if (sodium_init() < 0)
        return 1;
    const int reps = EnvInt("TAVREL_SCALE_REPS", 5);
    // The remaining arguments are names of parts. A name that matches none selects nothing, so a
    // misspelt one alone prints just the line on cores and load.
    std::vector<std::string> what(argv + 1, argv + argc);
    auto wanted = [&](const char* name) {
        return what.empty() || std::find(what.begin(), what.end(), name) != what.end();
    };
    std::printf("%u cores; load average at start: ", std::thread::hardware_concurrency());
    std::ifstream load("/proc/loadavg");
    std::string l1, l5, l15;
    load >> l1 >> l5 >> l15;
    std::printf("%s %s %s\n", l1.c_str(), l5.c_str(), l15.c_str());
    if (wanted("change"))
        Changes(reps);
    if (wanted("adders"))
        ParallelAdders(reps);
    if (wanted("ctl"))
        CtlImport(reps);
    if (wanted("output"))
        CtlOutput(reps);
    return 0;
}
