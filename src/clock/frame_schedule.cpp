#include "clock/frame_schedule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace rsvp::clock {

namespace {

constexpr double tick_ns = 1e9 * static_cast<double>(timer_divisor) / timer_input_hz;
// A frame that has not come this long after it was due: the display stopped.
constexpr std::int64_t stopped_after_ns = 3'000'000'000;

std::int64_t ticks_of_ns(double ns) {
  return ticks_in(std::chrono::nanoseconds(static_cast<std::int64_t>(ns))) + 1;
}

// Polls until a completion comes; nothing when none came within `timeout_ticks`.
std::optional<FrameCompletion> await(FrameClock& frames, TickSource& source,
                                     const std::function<void()>& hook,
                                     std::int64_t timeout_ticks) {
  std::optional<FrameCompletion> got;
  const std::int64_t deadline = source.now() + timeout_ticks;
  poll_until(
      source, hook,
      [&] {
        got = frames.poll_completion();
        return got.has_value() || source.now() > deadline;
      },
      [&frames] { return frames.due_tick(); });
  return got;
}

FrameCompletion await_or_throw(FrameClock& frames, TickSource& source,
                               const std::function<void()>& hook) {
  const auto c = await(frames, source, hook, ticks_of_ns(stopped_after_ns));
  if (!c) {
    throw FrameClockStopped("the display's frame clock gave no frame within 3 s");
  }
  return *c;
}

}  // namespace

int frames_for(std::int16_t n_ticks, double period_ns) {
  const double frames = std::round(static_cast<double>(n_ticks) * tick_ns / period_ns);
  return frames < 1 ? 1 : static_cast<int>(frames);
}

Refresh measure_refresh(FrameClock& frames, TickSource& source, const std::function<void()>& hook,
                        std::int64_t span_ns) {
  // The frames are asked for in batches, each as many as the period seen so
  // far says are still due, so that none is missed. A server that answers
  // late reports a frame that has already begun: its first answer is kept,
  // the rest dropped. Time is bounded: what has come by twice the span is fitted.
  const std::int64_t give_up = source.now() + ticks_of_ns(2.0 * static_cast<double>(span_ns));
  const std::int64_t largest_batch = span_ns / 1'000'000;  // 2 s at the fastest display's rate
  std::vector<FrameCompletion> samples{frames.current()};
  for (std::int64_t due = 2; due > 0 && source.now() < give_up;) {
    const std::int64_t last = samples.back().msc;
    for (std::int64_t msc = last + 1; msc <= last + due; ++msc) {
      frames.notify_at(msc);
    }
    for (std::int64_t i = 0; i < due; ++i) {
      const FrameCompletion c = await_or_throw(frames, source, hook);
      if (c.msc > samples.back().msc) {
        samples.push_back(c);
      }
    }
    const std::int64_t counted = samples.back().msc - samples[1 % samples.size()].msc;
    const double covered =
        static_cast<double>(samples.back().ust_ns - samples[1 % samples.size()].ust_ns);
    const double period = counted > 0 ? covered / static_cast<double>(counted) : 0;
    due = period > 0 ? std::llround((static_cast<double>(span_ns) - covered) / period) : 1;
    due = std::min(due, largest_batch);
  }
  // The current frame's timestamp is that of a frame already begun: not fitted.
  samples.erase(samples.begin());
  return fit_refresh(samples);
}

Refresh measure_steady_refresh(FrameClock& frames, TickSource& source,
                               const std::function<void()>& hook, int measurements,
                               const std::function<void(const Refresh&)>& again) {
  Refresh r = measure_refresh(frames, source, hook);
  for (int n = 1; n < measurements && irregular(r); ++n) {
    again(r);
    r = measure_refresh(frames, source, hook);
  }
  return r;
}

bool irregular(const Refresh& r) {
  return r.period_ns > 0 && r.residual_rms_ns > r.period_ns / 4;
}

std::string refresh_problem(const Refresh& r) {
  char text[200];
  if (r.period_ns <= 0 || r.hz() > fastest_hz) {
    std::snprintf(text, sizeof text,
                  "the display's frame clock reports %d frames in no time, faster than any "
                  "display",
                  r.frames);
    return text;
  }
  if (r.hz() < slowest_hz) {
    std::snprintf(text, sizeof text,
                  "the display's frame clock runs at %.2f Hz, below any display's rate (a window "
                  "on no output gets a 1 Hz clock)",
                  r.hz());
    return text;
  }
  if (irregular(r)) {
    std::snprintf(text, sizeof text,
                  "the display's frames are irregular: their timestamps stray by %.2f ms RMS from "
                  "a steady %.2f Hz",
                  r.residual_rms_ns / 1e6, r.hz());
    return text;
  }
  return "";
}

FrameSchedule::FrameSchedule(Clock& clock, FrameClock& frames, double period_ns)
    : clock_(clock), frames_(frames), period_ns_(period_ns) {}

FrameCompletion FrameSchedule::await_present(std::int64_t timeout_ticks) {
  std::optional<FrameCompletion> got;
  const std::int64_t deadline = clock_.source().now() + timeout_ticks;
  clock_.poll_until(
      [&] {
        got = frames_.poll_completion();
        if (got && got->mode == PresentMode::notify) {
          got.reset();  // a late answer to a question no longer asked
        }
        return got.has_value() || clock_.source().now() > deadline;
      },
      [this] { return frames_.due_tick(); });
  if (!got) {
    throw FrameClockStopped("the display stopped showing frames: a present did not complete");
  }
  return *got;
}

const FrameOnset& FrameSchedule::onset(int frames_nominal, std::int16_t n_ticks) {
  ++onsets_;
  if (onsets_ == stall_onset_) {
    TickSource& source = clock_.source();
    const std::int64_t until = source.now() + ticks_in(std::chrono::nanoseconds(stall_ns_));
    clock_.poll_until([&] { return source.now() >= until; }, [until] { return until; });
  }
  const std::int64_t target = in_chain_ ? last_.shown.msc + last_.frames_nominal : 0;
  const double due_ns = (in_chain_ ? last_.frames_nominal : 1) * period_ns_;
  clock_.frame_submitted();
  frames_.present_at(target);
  const FrameCompletion shown = await_present(ticks_of_ns(due_ns + stopped_after_ns));
  last_.target_msc = target;
  last_.shown = shown;
  last_.late_frames = target != 0 ? static_cast<int>(shown.msc - target) : 0;
  last_.missed = last_.late_frames > 0 || shown.mode == PresentMode::skip;
  last_.frames_nominal = frames_nominal;
  last_.n_ticks = n_ticks;
  misses_ += last_.missed ? 1 : 0;
  in_chain_ = frames_nominal > 0;
  clock_.frame_onset(last_);
  clock_.reset();
  return last_;
}

}  // namespace rsvp::clock
