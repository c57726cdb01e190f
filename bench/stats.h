// Order statistics of a set of measurements.
#pragma once

#include <cstddef>
#include <vector>

namespace rsvp::bench {

struct Stats {
  std::size_t n = 0;
  double median = 0, p99 = 0, max = 0, mean = 0, sd = 0;
};

// Percentiles by the nearest rank; sd is the sample standard deviation.
Stats stats_of(std::vector<double> values);

// The share of `values` for which `pred` holds, in percent.
template <typename Pred>
double percent_of(const std::vector<double>& values, Pred pred) {
  std::size_t hits = 0;
  for (const double v : values) {
    hits += pred(v) ? 1 : 0;
  }
  return values.empty() ? 0.0
                        : 100.0 * static_cast<double>(hits) / static_cast<double>(values.size());
}

}  // namespace rsvp::bench
