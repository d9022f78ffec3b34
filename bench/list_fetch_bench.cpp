// The list fetch against a raw receive loop of the same bytes from the same server, and
// the memory the client needs to hold the list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/list_server.h"
#include "bench/ratio.h"
#include "platform/archive.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "tests/support/piece_file.h"

namespace {

constexpr int kRecords = 1000000;
constexpr std::size_t kLargeRead = 256u << 10;  // what the client asks of one receive

tavrel_bench::ListServer& Server() {
    static tavrel_bench::ListServer server(tavrel_bench::MakeListReply(kRecords));
    return server;
}

// Fetches the list from the benchmark's server, `fresh` with no storage kept from the
// list before (every page new from the system, as for the first fetch after start-up).
void FetchList(benchmark::State& state, bool fresh) {
    auto& server = Server();
    g_strServer = "127.0.0.1";
    g_nPort = server.port();
    g_strAdminPassword = "secret";
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            UserList.RemoveAll();
            UserList.FreeExtra();
            state.ResumeTiming();
        }
        CAdminSocket s;
        s.ConnectToServer();
        s.Login();
        s.RequestUserList();
        s.Close();
        if (UserList.GetSize() != kRecords)
            state.SkipWithError("short list");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * server.reply().size()));
}

void BM_RequestUserList(benchmark::State& state) {
    FetchList(state, false);
}

void BM_RequestUserListCold(benchmark::State& state) {
    FetchList(state, true);
}

// The records of the reply taken from memory: what the client adds to receiving them.
void BM_ReceiveRecordsFromMemory(benchmark::State& state) {
    const std::string& reply = Server().reply();
    for (auto _ : state) {
        // Read as a socket would give them, up to 64 KiB at a time.
        testing_support::PieceFile file(std::string_view(reply).substr(4), 64u << 10);
        CArchive in(&file, CArchive::load, 4096);
        UserList.RemoveAll();
        UserList.ReceiveRecords(in, kRecords);
        if (UserList.GetSize() != kRecords)
            state.SkipWithError("short list");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

void BM_RawReceive(benchmark::State& state) {
    auto& server = Server();
    for (auto _ : state) {
        std::size_t n = tavrel_bench::RawListFetch(server.port(), server.reply().size());
        if (n != server.reply().size())
            state.SkipWithError("short reply");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * server.reply().size()));
}

// The raw loop reading as much at a time as the client does (the list is read past the
// archive's buffer, straight into its storage): the fewest calls.
void BM_RawReceiveLargeReads(benchmark::State& state) {
    auto& server = Server();
    for (auto _ : state) {
        std::size_t n =
            tavrel_bench::RawListFetch(server.port(), server.reply().size(), kLargeRead);
        if (n != server.reply().size())
            state.SkipWithError("short reply");
    }
}

// The raw loop with those reads going one after the other into memory that is already
// there: the floor for a client that must hold what it receives.
void BM_RawReceiveIntoMemory(benchmark::State& state) {
    auto& server = Server();
    std::vector<char> all(server.reply().size());
    for (auto _ : state) {
        std::size_t n =
            tavrel_bench::RawListFetch(server.port(), all.size(), kLargeRead, all.data());
        if (n != all.size())
            state.SkipWithError("short reply");
        benchmark::DoNotOptimize(all.data());
    }
}

long ResidentKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// Peak resident memory added by holding the list, against the bytes of its records.
void BM_ListMemory(benchmark::State& state) {
    std::size_t recordBytes = 0;
    std::string reply = tavrel_bench::MakeListReply(kRecords, &recordBytes);
    tavrel_bench::ListServer server(std::move(reply));
    g_strServer = "127.0.0.1";
    g_nPort = server.port();
    for (auto _ : state) {
        UserList.RemoveAll();
        UserList.FreeExtra();
        // The reply copy of the server sits in this process too; measure from here on,
        // with the peak reset so earlier benchmarks do not count.
        std::ofstream("/proc/self/clear_refs") << "5";
        long before = ResidentKb("VmRSS:");
        CAdminSocket s;
        s.ConnectToServer();
        s.Login();
        s.RequestUserList();
        s.Close();
        long peak = ResidentKb("VmHWM:");
        state.counters["peak_added_bytes"] = static_cast<double>(peak - before) * 1024.0;
        state.counters["record_bytes"] = static_cast<double>(recordBytes);
    }
    UserList.RemoveAll();
}

BENCHMARK(BM_RequestUserList)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RequestUserListCold)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReceiveRecordsFromMemory)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RawReceive)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawReceiveLargeReads)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RawReceiveIntoMemory)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

const bool registered = [] {
    tavrel_bench::AddRatio("list fetch 1M records / raw receive, 4 KiB reads", "BM_RequestUserList",
                           "BM_RawReceive", 1.3);
    tavrel_bench::AddRatio("first list fetch (fresh pages) / raw receive, 4 KiB reads",
                           "BM_RequestUserListCold", "BM_RawReceive", 0.0,
                           tavrel_bench::Goal::Report);
    tavrel_bench::AddRatio("list fetch 1M records / raw receive, 256 KiB reads",
                           "BM_RequestUserList", "BM_RawReceiveLargeReads", 0.0,
                           tavrel_bench::Goal::Report);
    tavrel_bench::AddRatio("list fetch 1M records / raw receive into memory, 256 KiB reads",
                           "BM_RequestUserList", "BM_RawReceiveIntoMemory", 0.0,
                           tavrel_bench::Goal::Report);
    tavrel_bench::AddRatio("raw receive into memory / raw receive, 256 KiB reads",
                           "BM_RawReceiveIntoMemory", "BM_RawReceiveLargeReads", 0.0,
                           tavrel_bench::Goal::Report);
    tavrel_bench::AddCounterRatio("peak memory holding 1M records / record bytes", "BM_ListMemory",
                                  "peak_added_bytes", "record_bytes", 2.0);
    return true;
}();

}  // namespace
