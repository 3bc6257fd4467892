#pragma once
// The console table, then a closing line built from the means of the repetitions: each
// benchmark's items per second by its name (with "/" and its arguments when it has any), and
// every user counter by the counter's name.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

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

}  // namespace bench
