#include "clock/frame_clock.h"

#include "clock/tick_source.h"

#include <cmath>
#include <utility>

namespace rsvp::clock {

const char* name_of(PresentMode mode) {
  switch (mode) {
    case PresentMode::flip:
      return "flip";
    case PresentMode::copy:
      return "copy";
    case PresentMode::skip:
      return "skip";
    case PresentMode::notify:
      return "notify";
  }
  return "?";
}

SimulatedFrameClock::SimulatedFrameClock(Now now, std::int64_t period_ns)
    : now_(std::move(now)), period_ns_(period_ns) {}

std::int64_t SimulatedFrameClock::msc_now() const {
  const std::int64_t t = now_();
  return t >= 0 ? t / period_ns_ : 0;
}

void SimulatedFrameClock::queue(std::int64_t target_msc, PresentMode mode) {
  const std::int64_t next = msc_now() + 1;
  pending_.push_back({target_msc >= next ? target_msc : next, mode});
}

void SimulatedFrameClock::present_at(std::int64_t target_msc) {
  queue(target_msc, PresentMode::copy);
  if (drop_next_) {
    ++pending_.back().msc;
    drop_next_ = false;
  }
}

void SimulatedFrameClock::notify_at(std::int64_t target_msc) {
  queue(target_msc, PresentMode::notify);
}

std::optional<FrameCompletion> SimulatedFrameClock::poll_completion() {
  if (pending_.empty() || msc_now() < pending_.front().msc) {
    return std::nullopt;
  }
  const Pending p = pending_.front();
  pending_.pop_front();
  return FrameCompletion{p.msc, p.msc * period_ns_, p.mode};
}

std::optional<std::int64_t> SimulatedFrameClock::due_tick() const {
  if (!time_base_ticks_ || pending_.empty()) {
    return std::nullopt;
  }
  // The first tick whose time has reached the frame's start: the first poll
  // at which poll_completion() gives it.
  const std::int64_t start_ns = pending_.front().msc * period_ns_;
  std::int64_t tick = ticks_in(std::chrono::nanoseconds(start_ns));
  while (duration_of(tick).count() < start_ns) {
    ++tick;
  }
  return tick;
}

FrameCompletion SimulatedFrameClock::current() {
  const std::int64_t msc = msc_now();
  return {msc, msc * period_ns_, PresentMode::notify};
}

Refresh fit_refresh(const std::vector<FrameCompletion>& samples) {
  // Centred sums keep the products small: frame counts and timestamps may be
  // large, their spread over a few seconds is not.
  const double n = static_cast<double>(samples.size());
  double msc_mean = 0, ust_mean = 0;
  for (const auto& s : samples) {
    msc_mean += static_cast<double>(s.msc - samples.front().msc) / n;
    ust_mean += static_cast<double>(s.ust_ns - samples.front().ust_ns) / n;
  }
  double sxx = 0, sxy = 0;
  for (const auto& s : samples) {
    const double x = static_cast<double>(s.msc - samples.front().msc) - msc_mean;
    const double y = static_cast<double>(s.ust_ns - samples.front().ust_ns) - ust_mean;
    sxx += x * x;
    sxy += x * y;
  }
  Refresh r;
  if (samples.size() < 2 || sxx == 0) {
    return r;
  }
  r.period_ns = sxy / sxx;
  r.frames = static_cast<int>(samples.back().msc - samples.front().msc);
  double sum_sq = 0;
  for (const auto& s : samples) {
    const double x = static_cast<double>(s.msc - samples.front().msc) - msc_mean;
    const double y = static_cast<double>(s.ust_ns - samples.front().ust_ns) - ust_mean;
    sum_sq += (y - r.period_ns * x) * (y - r.period_ns * x);
  }
  r.residual_rms_ns = std::sqrt(sum_sq / n);
  return r;
}

std::optional<FrameCompletion> take_oldest(std::deque<FrameCompletion>& queue) {
  if (queue.empty()) {
    return std::nullopt;
  }
  const FrameCompletion oldest = queue.front();
  queue.pop_front();
  return oldest;
}

}  // namespace rsvp::clock
