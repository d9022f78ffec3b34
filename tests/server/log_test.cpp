// The log's limits: lines in full up to the budgets, then one summary per origin and interval.
#include "log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::server {
namespace {

using std::chrono::seconds;

TEST(LogLimiter, BeyondTheBudgetsLinesAreCountedAndSummedUpPerOrigin) {
    std::vector<std::string> out;
    LogLimiter::Limits limits;
    limits.interval = seconds(10);
    limits.lines_per_origin = 2;
    limits.lines_in_all = 3;
    limits.summary_origins = 1;
    LogLimiter log([&](const std::string& line) { out.push_back(line); }, limits);
    const auto t0 = LogLimiter::Clock::now();

    for (int i = 0; i < 3; ++i)
        log.Limited("a", "login refused", "a refused " + std::to_string(i), t0);
    log.Limited("a", "evicted", "a evicted 1", t0);
    log.Limited("a", "evicted", "a evicted 2", t0);
    log.Limited("b", "evicted", "b 1", t0);  // the last line the whole server may write
    log.Limited("b", "evicted", "b 2", t0);
    log.Limited("c", "login refused", "c 1", t0);
    log.Always("administrator line");
    EXPECT_EQ(
        out, (std::vector<std::string>{"a refused 0", "a refused 1", "b 1", "administrator line"}));

    EXPECT_EQ(log.Flush(t0 + seconds(4)), std::optional<LogLimiter::Clock::duration>(seconds(6)));
    EXPECT_EQ(out.size(), 4u) << "nothing is summed up before the interval ends";
    EXPECT_EQ(log.Flush(t0 + seconds(10)), std::nullopt);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[4],
              "a 3 more connections in 10 s not logged one by one (2 evicted, 1 login "
              "refused)");
    EXPECT_EQ(out[5],
              "2 other origins 2 more connections in 10 s not logged one by one (1 "
              "evicted, 1 login refused)");

    // A new interval starts with the whole budget again.
    log.Limited("a", "login refused", "a again", t0 + seconds(11));
    EXPECT_EQ(out.back(), "a again");
    EXPECT_EQ(log.Flush(t0 + seconds(30)), std::nullopt);
    EXPECT_EQ(out.back(), "a again") << "no summary when nothing was left out";
}

}  // namespace
}  // namespace tavrel::server
