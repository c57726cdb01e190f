#include "clock/clock.h"

namespace rsvp::clock {

Clock::Clock(TickSource& source, std::optional<std::time_t> fixed_time_of_day)
    : source_(source), fixed_time_of_day_(fixed_time_of_day) {}

void Clock::start_clock() {
  frozen_time_of_day_ = fixed_time_of_day_ ? *fixed_time_of_day_ : std::time(nullptr);
  start_tick_ = source_.now();
  reset_tick_ = start_tick_;
  installed_ = true;
  ever_installed_ = true;
  for (auto* l : listeners_) {
    l->on_start_clock();
  }
}

void Clock::stop_clock() {
  if (!installed_) {
    return;
  }
  for (auto* l : listeners_) {
    l->on_stop_clock();
  }
  installed_ = false;
  stopped_at_real_ = std::time(nullptr);
}

void Clock::reset() {
  reset_tick_ = source_.now();
  for (auto* l : listeners_) {
    l->on_reset(reset_tick_ - start_tick_);
  }
}

namespace {
std::int16_t counter_at(std::int64_t now, std::int64_t reset_tick) {
  const auto diff = static_cast<std::uint64_t>(now - reset_tick);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(diff & 0xFFFFu));
}
}  // namespace

std::int16_t Clock::ms_counter() {
  return counter_at(source_.now(), reset_tick_);
}

void Clock::wait_while_below(std::int16_t n) {
  for (auto* l : listeners_) {
    l->on_wait_begin(n);
  }
  std::int64_t now = source_.now();
  for (std::int64_t previous = now;; now = source_.now()) {
    const std::int16_t counter = counter_at(now, reset_tick_);
    if (counter >= n) {
      break;
    }
    if (now != previous && poll_hook_) {
      poll_hook_();
    }
    previous = now;
    // From below n the counter reaches n without wrapping, one per tick.
    source_.between_polls_until(now + (n - counter));
  }
  for (auto* l : listeners_) {
    l->on_wait_end(n, now - start_tick_);
  }
}

void poll_until(TickSource& source, const std::function<void()>& hook,
                const std::function<bool()>& done,
                const std::function<std::optional<std::int64_t>()>& due_tick) {
  for (std::int64_t previous = source.now(); !done();) {
    const std::int64_t now = source.now();
    if (now != previous && hook) {
      hook();
    }
    previous = now;
    const std::optional<std::int64_t> due = due_tick ? due_tick() : std::nullopt;
    if (due && *due > now) {
      source.between_polls_until(*due);
    } else {
      source.between_polls();
    }
  }
}

void Clock::frame_submitted() {
  for (auto* l : listeners_) {
    l->on_frame_submitted();
  }
}

void Clock::frame_onset(const FrameOnset& onset) {
  for (auto* l : listeners_) {
    l->on_frame_onset(onset);
  }
}

void Clock::idle() {
  for (auto* l : listeners_) {
    l->on_idle();
  }
}

std::int64_t Clock::ticks_since_start() {
  return ever_installed_ ? source_.now() - start_tick_ : 0;
}

std::time_t Clock::time_of_day() const {
  if (installed_) {
    return frozen_time_of_day_;
  }
  if (!ever_installed_) {
    return std::time(nullptr);
  }
  // After stop_clock the time of day runs on from the frozen value.
  return frozen_time_of_day_ + (std::time(nullptr) - stopped_at_real_);
}

}  // namespace rsvp::clock
