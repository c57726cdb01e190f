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
  const bool exact = ticks_in(std::chrono::nanoseconds(upper)) == ticks;
  return {duration_of(ticks - 1).count(), exact ? upper : upper + 1};
}

}  // namespace rsvp::clock
