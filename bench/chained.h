// Waits back to back, each reset right after the tick that ended the one
// before, as the letters and gaps of a stream follow each other: how late
// each wait notices the tick that ends it, with the program's poll hook.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "stats.h"

namespace rsvp::bench {

struct ChainedFigures {
  const char* hook;
  int n = 0;
  Stats lateness_us;   // from the start of the ending tick to the poll that saw it
  Stats overshoot_us;  // beyond the upper bound, on CLOCK_MONOTONIC_RAW
  double inside_pct = 0;
  double inside_with_poll_pct = 0;  // the upper bound plus the last poll's latency
  Stats disagreement_ns;  // |judge's duration - the steady clock's|, both read at the same points
};

ChainedFigures bench_chained(const char* hook_name, const std::function<void()>& hook, int waits,
                             std::int16_t n);
void print_chained_header(std::FILE* out, int waits, int n);
void print_chained(std::FILE* out, const ChainedFigures& f);
void print_chained_footer(std::FILE* out, const ChainedFigures& f);

}  // namespace rsvp::bench
