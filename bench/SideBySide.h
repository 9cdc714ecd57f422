// Figures taken side by side: the benchmarks of one program run with the report that the command line asks
// for (--benchmark_format=console|json|csv, --benchmark_out), and every run's time is kept as well, so that
// the program can print the ratio of two runs measured in the same process, where the machine's noise
// touches both alike.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace velisara::bench {

class SideBySide : public benchmark::BenchmarkReporter {
public:
    // The library's own report for the command line's format, which this one passes every run on to.
    SideBySide() : shown_(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations <= 0) {
                continue;
            }
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // With repetitions, the median comes after the repetitions and stands for them.
            if (run.run_type != Run::RT_Aggregate) {
                seconds_[run.benchmark_name()] = seconds;
            } else if (run.aggregate_name == "median") {
                seconds_[run.run_name.str()] = seconds;
            }
        }
        shown_->ReportRuns(runs);
    }
    void Finalize() override { shown_->Finalize(); }

    // Wall seconds of one iteration of the named run, or a negative number when it did not run.
    double Seconds(const std::string& name) const {
        const auto found = seconds_.find(name);
        return found == seconds_.end() ? -1 : found->second;
    }

    // Prints "what: ratio (goal)": after the console's table on standard output; on standard error when the
    // report is JSON or CSV, which standard output then holds alone for the tools that read it. As a speed
    // ratio, how many times faster the first run is than the second; otherwise the first run's time over
    // the second's. Nothing when either was left out by a filter.
    double PrintRatio(const std::string& what, const std::string& first, const std::string& second,
                      const std::string& goal, bool speed) const {
        const double a = Seconds(first);
        const double b = Seconds(second);
        if (a <= 0 || b <= 0) {
            return -1;
        }
        const double ratio = speed ? b / a : a / b;
        std::FILE* out = dynamic_cast<benchmark::ConsoleReporter*>(shown_) != nullptr ? stdout : stderr;
        std::fflush(stdout);
        std::fprintf(out, "%-58s %8.2f   (goal: %s)\n", what.c_str(), ratio, goal.c_str());
        return ratio;
    }

private:
    benchmark::BenchmarkReporter* shown_; // the library's, kept by it for the life of the program
    std::map<std::string, double> seconds_;
};

} // namespace velisara::bench
