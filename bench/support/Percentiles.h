// Median and 99th percentile of per-call samples (nanoseconds), for the benchmarks that report
// the calling thread's cost as a distribution rather than a mean; and the median and range of one
// figure over the repetitions of a case, with the runs that are repetitions told from the others.
// Plain functions, no state.
#pragma once

#include <algorithm>
#include <vector>

struct Percentiles {
  double medianNs = 0;
  double p99Ns = 0;
};

inline Percentiles percentiles(std::vector<double> samples) {
  Percentiles result;
  if (samples.empty()) return result;
  std::sort(samples.begin(), samples.end());
  result.medianNs = samples[samples.size() / 2];
  result.p99Ns = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  return result;
}

// Median, lowest and highest of one figure over the repetitions of a case.
struct Spread {
  double median = 0;
  double lowest = 0;
  double highest = 0;
};

// Google Benchmark calls a case a few times with growing iteration counts before its first
// repetition, to find how many iterations fill the case's minimum time, and runs every repetition
// with the count found (the last of those calls is the first repetition). A case that keeps one
// run per call keeps only the runs with the largest count, through this. `Run` has a member
// `iterations` (the call's state.iterations()).
template <typename Run>
void keepRepetition(std::vector<Run>& runs, const Run& run) {
  if (!runs.empty() && run.iterations > runs.back().iterations) runs.clear();  // those were probes
  runs.push_back(run);
}

template <typename Run, typename Figure>
Spread spreadOf(const std::vector<Run>& runs, Figure figure) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(figure(run));
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  spread.median = values[values.size() / 2];
  spread.lowest = values.front();
  spread.highest = values.back();
  return spread;
}
