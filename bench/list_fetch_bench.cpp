// The list fetch against a raw receive loop of the same bytes from the same server, and
// the memory the client needs to hold the list.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "app/settings.h"
#include "bench/list_server.h"
#include "bench/ratio.h"
#include "protocol/admin_socket.h"
#include "protocol/user_list.h"

namespace {

constexpr int kRecords = 1000000;

tavrel_bench::ListServer& Server() {
    static tavrel_bench::ListServer server(tavrel_bench::MakeListReply(kRecords));
    return server;
}

void BM_RequestUserList(benchmark::State& state) {
    auto& server = Server();
    g_strServer = "127.0.0.1";
    g_nPort = server.port();
    g_strAdminPassword = "secret";
    for (auto _ : state) {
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

// The same fetch into an array that holds no storage from an earlier list, so every
// page it fills is fresh from the system: the first fetch after start-up.
void BM_RequestUserListCold(benchmark::State& state) {
    auto& server = Server();
    g_strServer = "127.0.0.1";
    g_nPort = server.port();
    g_strAdminPassword = "secret";
    for (auto _ : state) {
        state.PauseTiming();
        UserList.RemoveAll();
        UserList.FreeExtra();
        state.ResumeTiming();
        CAdminSocket s;
        s.ConnectToServer();
        s.Login();
        s.RequestUserList();
        s.Close();
        if (UserList.GetSize() != kRecords)
            state.SkipWithError("short list");
    }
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

// The raw loop again, keeping every byte in fresh memory: the floor for a client that
// must hold what it receives.
void BM_RawReceiveAndKeep(benchmark::State& state) {
    auto& server = Server();
    for (auto _ : state) {
        std::string kept;
        std::size_t n = tavrel_bench::RawListFetch(server.port(), server.reply().size(), &kept);
        if (n != server.reply().size())
            state.SkipWithError("short reply");
        benchmark::DoNotOptimize(kept.data());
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
BENCHMARK(BM_RawReceive)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawReceiveAndKeep)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

const bool registered = [] {
    tavrel_bench::AddRatio("list fetch 1M records / raw receive", "BM_RequestUserList",
                           "BM_RawReceive", 1.3);
    tavrel_bench::AddRatio("first list fetch (fresh pages) / raw receive",
                           "BM_RequestUserListCold", "BM_RawReceive", 0.0,
                           tavrel_bench::Goal::Report);
    tavrel_bench::AddRatio("list fetch 1M records / raw receive keeping the bytes",
                           "BM_RequestUserList", "BM_RawReceiveAndKeep", 0.0,
                           tavrel_bench::Goal::Report);
    tavrel_bench::AddCounterRatio("peak memory holding 1M records / record bytes", "BM_ListMemory",
                                  "peak_added_bytes", "record_bytes", 2.0);
    return true;
}();

}  // namespace
