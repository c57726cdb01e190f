/*
 * Turns a tick count into nanosecond bounds through the tick source's own conversions, and judges
 * a measured interval against them.
 */
#include "clock/wait_bounds.h"

#include <time.h>

#include "clock/tick_source.h"

namespace rsvp::clock {

std::int64_t monotonic_raw_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

WaitBounds bounds_of(std::int16_t n) {
  const std::int64_t ticks = n > 0 ? n : 0;
  const std::int64_t upper = duration_of(ticks).count();
  // duration_of rounds down, so the upper bound gains a nanosecond unless the rounded value
  // already counts as the full ticks: for n = 1 it gives 999009 ns, which is still 0 ticks, so the
  // bound is 999010.
  const bool exact = ticks_in(std::chrono::nanoseconds(upper)) == ticks;
  return {duration_of(ticks - 1).count(), exact ? upper : upper + 1};
}

IntervalVerdict judge(const TimedInterval& interval) {
  WaitBounds b = bounds_of(interval.n);
  std::int64_t duration_ns = interval.end_ns - interval.reset_ns;
  if (interval.n <= 0) {
    // From no time (kept inside by the -1) to the last nanosecond before one
    // tick period has passed.
    b = {-1, bounds_of(1).at_most_ns - 1};
    duration_ns = interval.end_ns - interval.drawn_ns;
  }
  if (clock::inside(b, duration_ns)) {
    return {true, 0, 0};
  }
  const std::int64_t over_ns = overshoot_ns(b, duration_ns);
  return {false, over_ns, over_ns > 0 ? over_ns : b.above_ns - duration_ns};
}

}  // namespace rsvp::clock
