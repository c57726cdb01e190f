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

}  // namespace rsvp::bench
