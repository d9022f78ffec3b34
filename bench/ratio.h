// Benchmarks compared side by side: each ratio divides a subject's time by its
// baseline's, both measured in the same run, and is checked against a target.
#pragma once

#include <string>

namespace tavrel_bench {

enum class Goal { AtMost, AtLeast, Report };  // Report: shown without a target

// Registers a ratio row: time(subject) / time(baseline), or a counter ratio when
// `counter` is given (then subject and baseline name counters of one benchmark run).
void AddRatio(std::string label, std::string subject, std::string baseline, double target,
              Goal goal = Goal::AtMost);
void AddCounterRatio(std::string label, std::string benchmark, std::string numerator,
                     std::string denominator, double target, Goal goal = Goal::AtMost);

}  // namespace tavrel_bench
