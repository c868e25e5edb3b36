// Median and 99th percentile of per-call samples (nanoseconds), for the benchmarks that report
// the calling thread's cost as a distribution rather than a mean. Plain function, no state.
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
