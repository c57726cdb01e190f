// Frame-locked presentation on a frame clock: the display's period measured at
// start, intervals of ticks quantised to whole frames, and the schedule that
// puts each onset at its frame.
//
// Schedule: each onset is aimed at the frame counted, from the actual onset of
// the interval before it, by that interval's frames; the first onset of a
// chain is aimed at the next frame. A late onset therefore shifts what follows
// and never shortens it. An onset shown after its target frame (or not shown
// at all) is a miss: recorded in the onset, counted, and passed to the clock's
// listeners.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "clock/clock.h"
#include "clock/frame_clock.h"
#include "clock/tick_source.h"

namespace rsvp::clock {

// The display stopped answering: no completion came long after it was due.
class FrameClockStopped : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The frames an interval of `n_ticks` ticks is shown for on a display of
// period `period_ns`: max(1, round(n_ticks x 1192/1193182 s / period)).
int frames_for(std::int16_t n_ticks, double period_ns);

// Measures the display's period over about `span_ns` of frames (at least two):
// asks for the timestamps of consecutive frames and fits them. `hook` runs
// once per tick while it polls. Throws FrameClockStopped when a frame does not
// come within 3 s.
Refresh measure_refresh(FrameClock& frames, TickSource& source, const std::function<void()>& hook,
                        std::int64_t span_ns = 2'000'000'000);

// The display rates that can carry frame-locked presentation, measured or
// given (--refresh): slower is no display (a window on no output gets a 1 Hz
// clock), faster is a frame clock gone wrong.
inline constexpr double slowest_hz = 20;
inline constexpr double fastest_hz = 1000;

// Why a measured period cannot carry frame-locked presentation (a clock far
// below any display's rate, such as the 1 Hz clock of a window on no output;
// one faster than any display; frames too irregular for their fit), or empty.
std::string refresh_problem(const Refresh& refresh);

// Whether the frames' timestamps stray from their fitted line by more than a
// quarter of a period: too irregular to lock to.
bool irregular(const Refresh& refresh);

// Measures as measure_refresh does, and measures again while the frames come
// too irregular (a page still loading, a machine busy at start), up to
// `measurements` times in all: the first measurement that is not irregular,
// or the last. `again` is told of each irregular one before it is measured
// again.
Refresh measure_steady_refresh(FrameClock& frames, TickSource& source,
                               const std::function<void()>& hook, int measurements,
                               const std::function<void(const Refresh&)>& again);

class FrameSchedule {
 public:
  // `frames` and `clock` are not owned; `clock`'s poll hook runs while an
  // onset is awaited, as in a wait.
  FrameSchedule(Clock& clock, FrameClock& frames, double period_ns);

  double period_ns() const { return period_ns_; }
  int frames_for(std::int16_t n_ticks) const { return clock::frames_for(n_ticks, period_ns_); }
  bool in_chain() const { return in_chain_; }

  // Shows the image drawn so far at the next onset of the chain (the next
  // frame when no chain is open), waits until the display has shown it,
  // resets ms_counter and opens an interval of `n_ticks`, quantised, from it.
  const FrameOnset& begin_interval(std::int16_t n_ticks) {
    return onset(frames_for(n_ticks), n_ticks);
  }
  // Shows the image drawn so far when the open interval ends, waits for it and
  // closes the chain.
  const FrameOnset& end_chain() { return onset(0, 0); }

  // Onsets and misses so far.
  int onsets() const { return onsets_; }
  int misses() const { return misses_; }

  // A test hook: before it submits onset number `onset_number` (from 1, over
  // the schedule's life) the program is held for `stall_ns`, as if the machine
  // had stalled.
  void inject_stall(int onset_number, std::int64_t stall_ns) {
    stall_onset_ = onset_number;
    stall_ns_ = stall_ns;
  }

 private:
  const FrameOnset& onset(int frames_nominal, std::int16_t n_ticks);
  FrameCompletion await_present(std::int64_t timeout_ticks);

  Clock& clock_;
  FrameClock& frames_;
  double period_ns_;
  bool in_chain_ = false;
  FrameOnset last_;
  int onsets_ = 0;
  int misses_ = 0;
  int stall_onset_ = 0;
  std::int64_t stall_ns_ = 0;
};

}  // namespace rsvp::clock
