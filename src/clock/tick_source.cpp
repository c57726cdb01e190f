#include "clock/tick_source.h"

#include <time.h>

#include <algorithm>

namespace rsvp::clock {

namespace {
constexpr std::int64_t ns_per_s = 1'000'000'000;
}

std::int64_t ticks_in(std::chrono::nanoseconds elapsed) {
  const std::int64_t ns = elapsed.count();
  if (ns <= 0) {
    return 0;
  }
  // ticks = floor((s * 1e9 + r) * hz / (div * 1e9)) with s whole seconds and r
  // the rest in ns; split s * hz by the divisor so no product overflows.
  const std::int64_t s = ns / ns_per_s;
  const std::int64_t r = ns % ns_per_s;
  const std::int64_t whole = s * timer_input_hz;
  const std::int64_t q = whole / timer_divisor;
  const std::int64_t rem = whole % timer_divisor;
  return q + (rem * ns_per_s + r * timer_input_hz) / (timer_divisor * ns_per_s);
}

std::chrono::nanoseconds duration_of(std::int64_t ticks) {
  const std::int64_t q = ticks / timer_input_hz;
  const std::int64_t r = ticks % timer_input_hz;
  return std::chrono::nanoseconds(q * timer_divisor * ns_per_s +
                                  r * timer_divisor * ns_per_s / timer_input_hz);
}

SteadyTickSource::SteadyTickSource() : origin_(std::chrono::steady_clock::now()) {}

std::int64_t SteadyTickSource::now() {
  return ticks_in(std::chrono::steady_clock::now() - origin_);
}

void SteadyTickSource::sleep_until(std::chrono::steady_clock::time_point until) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch());
  timespec at{};
  at.tv_sec = static_cast<time_t>(ns.count() / ns_per_s);
  at.tv_nsec = static_cast<long>(ns.count() % ns_per_s);
  const auto before = std::chrono::steady_clock::now();
  // steady_clock is CLOCK_MONOTONIC; an interrupted sleep ends early, and the
  // wait's next poll sees why.
  ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
  slept_ += std::chrono::steady_clock::now() - before;
}

void SteadyTickSource::between_polls() {
  if (sleeps()) {
    sleep_until(std::chrono::steady_clock::now() + spin_ / 8);
  }
}

void SteadyTickSource::between_polls_until(std::int64_t due_tick) {
  if (!sleeps()) {
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto due = origin_ + duration_of(due_tick);
  const auto wake = std::min(due - spin_, start + duration_of(1));
  if (wake > start) {
    sleep_until(wake);
  }
}

void SteadyTickSource::restart() {
  origin_ = std::chrono::steady_clock::now();
}

}  // namespace rsvp::clock
