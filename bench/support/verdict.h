#pragma once
// The verdict line every bench prints: what was measured, its goal, MET or NOT MET, and beside it
// a floor measured in the same run (the least the same work costs without our code, or a bare
// program), so that a busy machine shows in both numbers alike.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::bench {

// Processor time of the calling thread: a machine shared with other builds stretches wall
// time, not this.
inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The thread's processor time of one call of `work`: the median of `reps` calls.
template <typename Work>
double cpuMsOf(Work&& work, int reps = 5) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        const double from = threadCpuMs();
        work();
        times.push_back(threadCpuMs() - from);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline double medianOf(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Processor time per iteration of a benchmark loop: start before the loop, read after it.
class LoopCpu {
public:
    LoopCpu() : from_(threadCpuMs()) {}
    double perIterationMs(const benchmark::State& state) const {
        return (threadCpuMs() - from_) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    }

private:
    double from_;
};

// Prints the verdict and records it among the benchmark's counters. `atMost`: the goal is a
// ceiling (times, ratios); otherwise a floor to reach (rates).
// Google Benchmark runs a benchmark several times while it settles the iteration count: the
// verdict of each is kept under its name, the last one standing, and printed when the program ends.
class VerdictLines {
public:
    static VerdictLines& instance() {
        static VerdictLines lines;
        return lines;
    }
    void keep(const std::string& name, std::string line) {
        for (auto& [n, l] : lines_)
            if (n == name) {
                l = std::move(line);
                return;
            }
        lines_.emplace_back(name, std::move(line));
    }
    ~VerdictLines() {
        for (const auto& [name, line] : lines_) std::printf("%s", line.c_str());
        std::fflush(stdout);
    }

private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

// `floorUnit` when the floor is counted otherwise than the value (a ratio beside milliseconds).
// With a benchmark's state, the line is printed when the program ends (see VerdictLines).
inline bool verdict(benchmark::State* state, const std::string& what, double value, double goal, const char* unit,
                    const std::string& floorWhat, double floorValue, bool atMost = true, const char* floorUnit = nullptr) {
    const bool met = value >= 0 && (atMost ? value <= goal : value >= goal);
    char line[1024];
    std::snprintf(line, sizeof line, "%s: %.2f %s (goal %s %.2f %s) %s; floor, %s: %.2f %s\n", what.c_str(), value, unit,
                  atMost ? "<=" : ">=", goal, unit, met ? "MET" : "NOT MET", floorWhat.c_str(), floorValue,
                  floorUnit ? floorUnit : unit);
    if (!state) {
        std::printf("%s", line);
        std::fflush(stdout);
    } else {
        VerdictLines::instance().keep(what, line);
    }
    if (state) {
        state->counters["goal"] = goal;
        state->counters["floor"] = floorValue;
        state->counters["met"] = met ? 1 : 0;
    }
    return met;
}

}  // namespace tolvex::bench
