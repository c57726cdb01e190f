// The bounds that a wait of N ticks must keep, judged on an independent clock:
// from its reset it lasts more than N - 1 and at most N tick periods.
#pragma once

#include <chrono>
#include <cstdint>

namespace rsvp::clock {

// Nanoseconds on CLOCK_MONOTONIC_RAW, the hardware clock that NTP does not
// slew: the judge of the waits, independent of the steady clock they count on.
std::int64_t monotonic_raw_ns();

struct WaitBounds {
  std::int64_t above_ns;    // a wait lasts more than this: N - 1 periods, rounded down
  std::int64_t at_most_ns;  // and at most this: N periods, rounded up to the nanosecond
};

// The bounds of a wait for ms_counter to reach n; a wait with n <= 0 ends at
// once, so its bounds are those of n = 0.
WaitBounds bounds_of(std::int16_t n);

inline bool inside(const WaitBounds& b, std::int64_t duration_ns) {
  return duration_ns > b.above_ns && duration_ns <= b.at_most_ns;
}

// How far a wait lasted beyond its upper bound; 0 when it did not.
inline std::int64_t overshoot_ns(const WaitBounds& b, std::int64_t duration_ns) {
  return duration_ns > b.at_most_ns ? duration_ns - b.at_most_ns : 0;
}

}  // namespace rsvp::clock
