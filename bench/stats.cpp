#include "stats.h"

#include <algorithm>
#include <cmath>

namespace rsvp::bench {

namespace {
double nearest_rank(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}
}  // namespace

Stats stats_of(std::vector<double> values) {
  Stats s;
  s.n = values.size();
  if (values.empty()) {
    return s;
  }
  std::sort(values.begin(), values.end());
  s.median = nearest_rank(values, 0.5);
  s.p99 = nearest_rank(values, 0.99);
  s.max = values.back();
  double sum = 0;
  for (const double v : values) {
    sum += v;
  }
  s.mean = sum / static_cast<double>(s.n);
  double sq = 0;
  for (const double v : values) {
    sq += (v - s.mean) * (v - s.mean);
  }
  s.sd = s.n > 1 ? std::sqrt(sq / static_cast<double>(s.n - 1)) : 0.0;
  return s;
}

}  // namespace rsvp::bench
