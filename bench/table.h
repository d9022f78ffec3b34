// Medians with their spread, and rows of a ratio table with a target, for the benchmarks
// that drive whole processes (each repetition is one sample).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrel_bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Stat {
    std::vector<double> v;
    void Add(double x) { v.push_back(x); }
    // Sorts a copy, so the samples stay in the order they were added. An even count averages the
    // middle two: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. With no samples it is 0.
    double Median() const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        if (s.empty())
            return 0;
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
    // The empty case is needed because min_element would return end(), which must not be
    // dereferenced.
    double Low() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double High() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

enum class Target { AtMost, AtLeast, Report };

// "| what | median (low-high) detail | target | met |"
inline void PrintRow(const std::string& what, const Stat& s, const std::string& detail,
                     double target, Target goal, const char* unit = "x") {
    const double m = s.Median();
    // The target itself counts as met in both directions; Report leaves the verdict blank.
    const char* verdict = goal == Target::Report                                 ? ""
                          : (goal == Target::AtMost ? m <= target : m >= target) ? "met"
                                                                                 : "MISSED";
    // This text stays for Report. Otherwise AtMost with 1.5 and the default unit gives "<= 1.50x".
    char goalText[32] = "shown only";
    if (goal != Target::Report)
        std::snprintf(goalText, sizeof goalText, "%s %.2f%s",
                      goal == Target::AtMost ? "<=" : ">=", target, unit);
    std::printf("| %s | %.2f%s (%.2f-%.2f) %s | %s | %s |\n", what.c_str(), m, unit, s.Low(),
                s.High(), detail.c_str(), goalText, verdict);
    // Shows each row as soon as it is measured, even when the output goes to a pipe or a file.
    std::fflush(stdout);
}

inline std::string Ms(const Stat& s) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f ms", s.Median());
    return b;
}

}  // namespace tavrel_bench
