// The console reporter of Google Benchmark that also keeps each benchmark's adjusted real time
// per iteration, so a benchmark's main can print how two benchmarks compare once all have run.
// With repetitions the median of the repetitions is kept (their mean would carry the outliers
// of a shared machine).
//
// Threads: Google Benchmark calls ReportRuns on the thread that runs the benchmarks; timeOf is
// read after RunSpecifiedBenchmarks returns, on that same thread, so nothing is locked.
// timeOf returns 0 for a benchmark that did not run (filtered out, or no iterations).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          timePerIteration_[name] = run.GetAdjustedRealTime();
          fromMedian_[name] = true;
        }
      } else if (run.iterations > 0 && !fromMedian_[name]) {
        timePerIteration_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double timeOf(const std::string& name) const {
    const auto found = timePerIteration_.find(name);
    return found == timePerIteration_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> timePerIteration_;
  std::map<std::string, bool> fromMedian_;
};
