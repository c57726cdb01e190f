// The waiting idiom against the usual ways of waiting: waits of 17, 160, 500
// and 1000 ticks, each way in the same run, interleaved, judged on
// CLOCK_MONOTONIC_RAW against the bounds of a wait of N ticks.
#pragma once

#include <cstdio>
#include <vector>

#include "stats.h"

namespace rsvp::bench {

struct WaitOptions {
  int reps = 200;   // per way of waiting and N
  int threads = 0;  // 0: chosen from the number of CPUs
};

struct WaitFigures {
  const char* way;
  int n;
  double inside_pct;            // more than N - 1 and at most N tick periods
  double inside_with_poll_pct;  // ours: the upper bound plus its last poll's latency; else -1
  Stats overshoot_us;           // beyond the upper bound, 0 when inside it
};

struct WaitReport {
  std::vector<WaitFigures> rows;  // by N, then by way, ours first
  Stats poll_period_ns;           // between two polls of one of our waits
  int threads = 0;
  double seconds = 0;
};

WaitReport bench_waits(const WaitOptions& options);
void print_waits(std::FILE* out, const WaitReport& report);

// p99 of a baseline over ours, ours taken as at least one poll period (the
// idiom's resolution); `floored` tells whether that floor applied.
double p99_ratio(const WaitReport& r, const WaitFigures& baseline, const WaitFigures& ours,
                 bool& floored);

}  // namespace rsvp::bench
