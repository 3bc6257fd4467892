#pragma once
// The console table, then a closing line built from the means of the repetitions: each
// benchmark's items per second by its name (with "/" and its arguments when it has any), and
// every user counter by the counter's name.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Means = std::map<std::string, double>;

class MeanReporter : public benchmark::ConsoleReporter {
public:
    explicit MeanReporter(std::function<void(Means&)> closing) : closing_(std::move(closing)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "mean") continue;
            for (const auto& [name, counter] : r.counters) {
                if (name == "items_per_second")
                    means_[r.run_name.args.empty()
                               ? r.run_name.function_name
                               : r.run_name.function_name + "/" + r.run_name.args] = counter.value;
                else
                    means_[name] = counter.value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (!means_.empty()) closing_(means_);
    }

private:
    std::function<void(Means&)> closing_;
    Means means_;
};

// Runs the benchmarks of this program with a MeanReporter.
inline void RunWithClosingLine(int* argc, char** argv, std::function<void(Means&)> closing) {
    benchmark::Initialize(argc, argv);
    MeanReporter reporter(std::move(closing));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

// One comparison of a closing line: the benchmark function measured against its reference,
// paired argument by argument (".../1000" with ".../1000").
struct Comparison {
    std::string label;
    std::string reference;
    std::string ours;
};

// The console table, then one line per comparison and argument, from the mean real time of each
// benchmark's runs in this same run: "reference / ours = ratio" (above 1, ours is faster).
class ComparisonReporter : public benchmark::ConsoleReporter {
public:
    explicit ComparisonReporter(std::vector<Comparison> comparisons)
        : comparisons_(std::move(comparisons)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const bool mean = r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean";
            if ((r.run_type != Run::RT_Iteration && !mean) || r.iterations == 0) continue;
            const double seconds =
                r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            Time& t = times_[r.run_name.function_name][r.run_name.args];
            const auto cpu = r.counters.find("cpu_ms");
            const double cpuMs = cpu == r.counters.end() ? -1 : cpu->second.value;
            // The mean of the repetitions, where reported, stands for all of them.
            if (mean)
                t = Time{seconds, 1, true, cpuMs, cpuMs < 0 ? 0 : 1, {}};
            else if (!t.fromMean)
                t = Time{t.sum + seconds, t.count + 1, false, t.cpuSum + std::max(cpuMs, 0.0),
                         t.cpuCount + (cpuMs < 0 ? 0 : 1), std::move(t.perByte)};
            // Memory per byte of input is the same whatever the run: the last one stands.
            for (const auto& [name, counter] : r.counters) {
                if (name.size() > 9 && name.compare(name.size() - 9, 9, "_per_byte") == 0)
                    t.perByte[name] = counter.value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Comparison& c : comparisons_) {
            const auto ours = times_.find(c.ours);
            const auto reference = times_.find(c.reference);
            if (ours == times_.end() || reference == times_.end()) continue;
            for (const auto& [args, ourTime] : ours->second) {
                const auto refTime = reference->second.find(args);
                if (refTime == reference->second.end()) continue;
                const double ref = refTime->second.sum / refTime->second.count;
                const double our = ourTime.sum / ourTime.count;
                std::printf("%s%s%s: reference %.3f ms, ours %.3f ms; reference / ours = %.2f\n",
                            c.label.c_str(), args.empty() ? "" : " ", args.c_str(), ref * 1e3,
                            our * 1e3, ref / our);
                // Memory per byte of input ("held_per_byte", "peak_per_byte") where both give
                // it: the lower, the better, so above 1 ours holds less.
                for (const auto& [name, ourBytes] : ourTime.perByte) {
                    const auto refBytes = refTime->second.perByte.find(name);
                    if (refBytes == refTime->second.perByte.end() || ourBytes <= 0) continue;
                    std::printf("%s%s%s, %s: reference %.2f, ours %.2f; reference / ours = %.2f\n",
                                c.label.c_str(), args.empty() ? "" : " ", args.c_str(),
                                name.c_str(), refBytes->second, ourBytes,
                                refBytes->second / ourBytes);
                }
                // Where both give their processor time ("cpu_ms"), that is compared too.
                if (refTime->second.cpuCount > 0 && ourTime.cpuCount > 0) {
                    const double refCpu = refTime->second.cpuSum / refTime->second.cpuCount;
                    const double ourCpu = ourTime.cpuSum / ourTime.cpuCount;
                    std::printf(
                        "%s%s%s, processor time: reference %.1f ms, ours %.1f ms; "
                        "reference / ours = %.2f\n",
                        c.label.c_str(), args.empty() ? "" : " ", args.c_str(), refCpu, ourCpu,
                        refCpu / ourCpu);
                }
            }
        }
    }

private:
    struct Time {
        double sum = 0;  // seconds an iteration, summed over the runs
        int count = 0;
        bool fromMean = false;
        double cpuSum = 0;  // processor milliseconds an iteration, where reported
        int cpuCount = 0;
        std::map<std::string, double> perByte;  // memory counters per byte of input
    };
    std::vector<Comparison> comparisons_;
    std::map<std::string, std::map<std::string, Time>> times_;
};

// Runs the benchmarks of this program with a ComparisonReporter.
inline void RunWithComparisons(int* argc, char** argv, std::vector<Comparison> comparisons) {
    benchmark::Initialize(argc, argv);
    ComparisonReporter reporter(std::move(comparisons));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

}  // namespace bench
