// The millisecond clock of the experiment: a 16-bit signed tick counter that the
// program resets and polls, installed by start_clock and removed by stop_clock,
// and the time of day, which stands still while the clock is installed.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

#include "clock/frame_clock.h"
#include "clock/tick_source.h"

namespace rsvp::clock {

// Observes the clock, e.g. to trace its resets or to log the timed intervals.
class ClockListener {
 public:
  virtual ~ClockListener() = default;
  virtual void on_start_clock() {}
  virtual void on_stop_clock() {}
  // ms_counter was set to 0; `tick` is the tick number since start_clock.
  virtual void on_reset(std::int64_t /*tick*/) {}
  // The loop of a wait for ms_counter to reach `n` begins its first poll.
  virtual void on_wait_begin(std::int16_t /*n*/) {}
  // A wait for ms_counter to reach `n` ended at `tick`.
  virtual void on_wait_end(std::int16_t /*n*/, std::int64_t /*tick*/) {}
  // Nothing is timed until the next reset (a key is awaited): slow work may be
  // done now.
  virtual void on_idle() {}
  // Frame-locked presentation: the next onset's image has been drawn and
  // handed to the display.
  virtual void on_frame_submitted() {}
  // A frame-locked onset has been shown (ms_counter is reset just after).
  virtual void on_frame_onset(const FrameOnset& /*onset*/) {}
};

// Polls `done` until it returns true: `source.between_polls()` between two
// polls, and `hook` (when set) once per tick, on the first poll of a tick that
// began during the loop, as a wait does.
// With `due_tick`, a function that says the tick at which `done` will be
// true when that is known, the source is told it between the polls (the
// virtual one jumps there), as a wait's end is.
void poll_until(TickSource& source, const std::function<void()>& hook,
                const std::function<bool()>& done,
                const std::function<std::optional<std::int64_t>()>& due_tick = {});

class Clock {
 public:
  // `fixed_time_of_day`, when given, is the value the time of day stands still
  // at between start_clock and stop_clock; otherwise it is the real time then.
  explicit Clock(TickSource& source, std::optional<std::time_t> fixed_time_of_day = {});

  void start_clock();
  void stop_clock();
  bool installed() const { return installed_; }

  // ms_counter = 0.
  void reset();
  // Ticks since the last reset, as a 16-bit signed counter that wraps from
  // 32767 to -32768.
  std::int16_t ms_counter();
  // The waiting idiom's loop: polls while ms_counter < n (signed). Ends at once
  // for n <= 0. The poll hook runs once per tick, on the first poll of a tick
  // that began during the loop, and never on the poll that ends the wait: a
  // hook then has almost a whole tick before the next one can end the wait.
  // The source is told the tick the wait ends at (the virtual one jumps).
  void wait_while_below(std::int16_t n);
  // The whole waiting idiom: reset, then wait while ms_counter < n_ticks.
  void wait_ticks(std::int16_t n_ticks) {
    reset();
    wait_while_below(n_ticks);
  }

  // The source of the ticks (a frame-locked schedule polls and stalls on it).
  TickSource& source() { return source_; }

  // Polls `done` until it returns true, running the poll hook as a wait does.
  void poll_until(const std::function<bool()>& done,
                  const std::function<std::optional<std::int64_t>()>& due_tick = {}) {
    clock::poll_until(source_, poll_hook_, done, due_tick);
  }

  // Tell the listeners about a frame-locked onset (see ClockListener).
  void frame_submitted();
  void frame_onset(const FrameOnset& onset);

  // Ticks since start_clock (0 before it).
  std::int64_t ticks_since_start();

  // The time of day the program reads (what time(NULL) gave the original).
  std::time_t time_of_day() const;

  // Called between two polls of an unfinished wait, once per tick (keeps a
  // window responsive, notices an interruption). Must not block.
  void set_poll_hook(std::function<void()> hook) { poll_hook_ = std::move(hook); }
  void add_listener(ClockListener* listener) { listeners_.push_back(listener); }

  // Tells the listeners that nothing is timed until the next reset.
  void idle();

 private:
  TickSource& source_;
  std::optional<std::time_t> fixed_time_of_day_;
  std::time_t frozen_time_of_day_ = 0;
  std::time_t stopped_at_real_ = 0;
  bool installed_ = false;
  bool ever_installed_ = false;
  std::int64_t start_tick_ = 0;
  std::int64_t reset_tick_ = 0;
  std::function<void()> poll_hook_;
  std::vector<ClockListener*> listeners_;
};

}  // namespace rsvp::clock
