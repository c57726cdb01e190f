// Sources of clock ticks: one tick is 1192/1193182 s, the period of the PC timer
// the experiment was designed around.
#pragma once

#include <chrono>
#include <cstdint>

namespace rsvp::clock {

inline constexpr std::int64_t timer_input_hz = 1193182;
inline constexpr std::int64_t timer_divisor = 1192;
// One tick in milliseconds (0.999 ms), for what shows ticks as time.
inline constexpr double tick_ms =
    static_cast<double>(timer_divisor) * 1000.0 / static_cast<double>(timer_input_hz);

// Number of whole ticks in an elapsed time: floor(ns * 1193182 / (1192 * 1e9)),
// computed without overflow for any non-negative duration of less than 290 years.
std::int64_t ticks_in(std::chrono::nanoseconds elapsed);

// Length of `ticks` tick periods, rounded down to whole nanoseconds.
std::chrono::nanoseconds duration_of(std::int64_t ticks);

class TickSource {
 public:
  virtual ~TickSource() = default;
  // Ticks elapsed since the source's origin. Never decreases.
  virtual std::int64_t now() = 0;
  // Called by a waiting loop between two polls that found the wait unfinished.
  virtual void between_polls() {}
  // The same, from a wait that is known to end at `due_tick`: a source that
  // makes its own time may move straight towards it.
  virtual void between_polls_until(std::int64_t /*due_tick*/) { between_polls(); }
  // Makes the current moment the origin.
  virtual void restart() = 0;
};

// Real time, sampled from std::chrono::steady_clock at every read.
//
// By default a wait polls without pause (a busy wait, the protocol's own). A
// run at real-time priority must leave the CPU to the rest of the machine
// (the display server among it): with sleep_before_end(spin) a wait sleeps
// until `spin` before the tick it ends at, in steps of at most one tick so
// that its poll hook still runs about once per tick, and spins only the last
// `spin`; a poll with no known end (a frame awaited) sleeps `spin / 8`.
class SteadyTickSource final : public TickSource {
 public:
  SteadyTickSource();
  std::int64_t now() override;
  void between_polls() override;
  void between_polls_until(std::int64_t due_tick) override;
  void restart() override;

  void sleep_before_end(std::chrono::nanoseconds spin) { spin_ = spin; }
  bool sleeps() const { return spin_.count() > 0; }

  // The time the waits have slept so far (the rest of their time they spun).
  std::chrono::nanoseconds slept() const { return slept_; }

 private:
  void sleep_until(std::chrono::steady_clock::time_point until);

  std::chrono::steady_clock::time_point origin_;
  std::chrono::nanoseconds spin_{0};
  std::chrono::nanoseconds slept_{0};
};

// The last part of a real-time wait that is spun, not slept: above the wake-up
// latency of a SCHED_FIFO thread (a p99.9 of 0.3 ms and a maximum of 0.45 ms
// on a VM with a load average of 40; make bench measures it again).
inline constexpr std::chrono::nanoseconds realtime_spin{500'000};

// Simulated time: stands still except that each poll of an unfinished wait
// advances it, so a run's timeline is exact and instant. A wait whose end is
// known jumps to the last tick before its end, where its poll hook runs once
// (as on a machine busy for the ticks in between), then to the end itself: the
// resets, the ends of the waits and every tick a listener sees stay the same
// as one tick per poll.
class VirtualTickSource final : public TickSource {
 public:
  std::int64_t now() override { return ticks_; }
  void between_polls() override { ++ticks_; }
  void between_polls_until(std::int64_t due_tick) override {
    ticks_ = due_tick - 1 > ticks_ ? due_tick - 1 : ticks_ + 1;
  }
  void restart() override { ticks_ = 0; }
  void advance(std::int64_t ticks) { ticks_ += ticks; }

 private:
  std::int64_t ticks_ = 0;
};

}  // namespace rsvp::clock
