// The bounds that a wait of N ticks must keep, judged on an independent clock:
// from its reset it lasts more than N - 1 and at most N tick periods. A wait
// of N <= 0 ticks ends at once (its letter is erased right after its drawing):
// it is judged from the end of its drawing, and keeps its bounds when the
// erase follows the drawing with no wait for a tick between them.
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

// One timed interval of `n` ticks on the judge's clock: its reset, the end of
// the drawing inside it (where its wait begins) and the end of its wait.
struct TimedInterval {
  std::int16_t n;
  std::int64_t reset_ns, drawn_ns, end_ns;
};

struct IntervalVerdict {
  bool inside;
  std::int64_t overshoot_ns;   // beyond its upper bound; 0 when not
  std::int64_t outside_by_ns;  // beyond its upper bound or at or below its lower one; 0 inside
};

// How `interval` kept its bounds. N >= 1: its time from its reset against
// bounds_of(N); the drawing lies inside it. N <= 0: nothing is waited for, so
// its time from its drawing to its end is judged; that is inside when it is
// shorter than one tick period (no tick could pass while it waited), the same
// verdict whether the clock is virtual (no time passes) or real (the
// listeners' own calls take some).
IntervalVerdict judge(const TimedInterval& interval);

}  // namespace rsvp::clock
