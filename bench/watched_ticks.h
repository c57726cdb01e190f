// The steady tick source, keeping the times of its last two reads: the poll
// that ended a wait and the one before it, between which its tick began.
#pragma once

#include <chrono>
#include <cstdint>

#include "clock/tick_source.h"

namespace rsvp::bench {

class WatchedTicks final : public clock::TickSource {
 public:
  WatchedTicks() { restart(); }
  std::int64_t now() override {
    previous_ = last_;
    last_ = std::chrono::steady_clock::now();
    return clock::ticks_in(last_ - origin_);
  }
  void restart() override { origin_ = last_ = previous_ = std::chrono::steady_clock::now(); }

  // Nanoseconds from the origin to the last read.
  std::int64_t last_ns() const { return (last_ - origin_).count(); }
  // The tick of the last read.
  std::int64_t last_tick() const { return clock::ticks_in(last_ - origin_); }
  // Nanoseconds between the last two reads.
  std::int64_t last_gap_ns() const { return (last_ - previous_).count(); }
  // Nanoseconds from the start of `tick` to the last read.
  std::int64_t last_read_after(std::int64_t tick) const {
    return (last_ - origin_ - clock::duration_of(tick)).count();
  }

 private:
  std::chrono::steady_clock::time_point origin_, last_, previous_;
};

}  // namespace rsvp::bench
