// Runs every benchmark, then prints one table of ratios against their targets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

#include "bench/ratio.h"

namespace tavrel_bench {
namespace {

// In a counter row, subject and baseline hold "benchmark|counter" keys instead of benchmark names.
struct Row {
    std::string label, subject, baseline;
    double target;
    Goal goal;
    bool counter;
};

// A local static is built on first use, so other files can add rows from their static
// initialisers, before main, in whatever order those run.
std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

// Keeps each run's time per iteration and counters, and prints as the console does.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    std::map<std::string, std::map<std::string, double>> counters;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Of the aggregates only the median is kept; plain runs are kept too, for benchmarks
            // without repetitions. A later run of the same name overwrites an earlier one.
            if (r.run_type != Run::RT_Iteration && r.aggregate_name != "median")
                continue;
            // The name without its repetition and iteration settings.
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty())
                name += "/" + r.run_name.args;
            // Dividing by the unit's multiplier gives seconds, 250 ms / 1000 = 0.25, so benchmarks
            // reported in different units can be compared.
            seconds[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            for (const auto& [k, v] : r.counters)
                counters[name][k] = v.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

void AddRatio(std::string label, std::string subject, std::string baseline, double target,
              Goal goal) {
    Rows().push_back(
        {std::move(label), std::move(subject), std::move(baseline), target, goal, false});
}

void AddCounterRatio(std::string label, std::string benchmark, std::string numerator,
                     std::string denominator, double target, Goal goal) {
    // The key is split again at its first bar in main, so a benchmark name must not contain one.
    Rows().push_back({std::move(label), benchmark + "|" + numerator, benchmark + "|" + denominator,
                      target, goal, true});
}

}  // namespace tavrel_bench

int main(int argc, char** argv) {
    using namespace tavrel_bench;
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Finds a time by benchmark name, or a counter by the two parts of its key. False means
    // nothing was recorded under that key, and `out` is left unchanged.
    auto value = [&](const std::string& key, bool counter, double& out) {
        if (!counter) {
            auto it = collector.seconds.find(key);
            if (it == collector.seconds.end())
                return false;
            out = it->second;
            return true;
        }
        auto bar = key.find('|');
        auto run = collector.counters.find(key.substr(0, bar));
        if (run == collector.counters.end())
            return false;
        auto c = run->second.find(key.substr(bar + 1));
        if (c == run->second.end())
            return false;
        out = c->second;
        return true;
    };
    std::printf("\n%-66s %8s %8s %s\n", "ratio", "value", "target", "result");
    int missed = 0;
    for (const Row& r : Rows()) {
        double a = 0, b = 0;
        // A row is dropped when either side is missing, as when a filter left its benchmark out,
        // or when a baseline of 0 would make the division meaningless.
        if (!value(r.subject, r.counter, a) || !value(r.baseline, r.counter, b) || b == 0)
            continue;
        double ratio = a / b;
        if (r.goal == Goal::Report) {
            std::printf("%-66s %7.2fx %8s\n", r.label.c_str(), ratio, "-");
            continue;
        }
        // Equality meets the target in both directions. 0.30 s over 0.25 s gives 1.2, which meets
        // an AtMost target of 1.3 but misses an AtLeast one.
        bool ok = r.goal == Goal::AtMost ? ratio <= r.target : ratio >= r.target;
        missed += ok ? 0 : 1;
        std::printf("%-66s %7.2fx %s%5.2fx %s\n", r.label.c_str(), ratio,
                    r.goal == Goal::AtMost ? "<=" : ">=", r.target, ok ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
