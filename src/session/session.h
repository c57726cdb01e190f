// One session put together: the clock on the run's tick source, the emulated
// PC on its backend and the fonts, the timing log that counts the timed
// intervals, the session record, and the run itself. A run of the program (in
// the window, in the page, headless) and each of simulate's sessions are
// assembled here, from what differs between them (SessionPlatform), in the same
// order: the timing log is the clock's first listener, so that its times
// follow the clock's own reads closely, and the record hears of the run's
// events after every listener added before it. What only a run of the
// program has (a frame schedule, the trace, the status line) it adds through
// clock(), pc() and add_events() before run().
#pragma once

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "base/output_watch.h"
#include "clock/clock.h"
#include "clock/tick_source.h"
#include "experiment/driver.h"
#include "experiment/records/session_record.h"
#include "experiment/records/timing_log.h"
#include "experiment/run_events.h"
#include "experiment/run_state.h"
#include "pc/backend.h"
#include "pc/pc.h"
#include "pc/stroke_font.h"
#include "pc/text_font.h"
#include "session/observer.h"

namespace rsvp::session {

// The fonts, loaded once per process and only read by the sessions.
struct Fonts {
  const pc::StrokeFont& stroke;
  const pc::TextFont& text;
};

// The clock that judges the timed intervals: the virtual clock itself on a
// virtual time base (`ticks`), whose timeline is exact; else
// CLOCK_MONOTONIC_RAW.
experiment::TimingLog::Now interval_clock(clock::TickSource& ticks, bool virtual_clock);

// What differs between the sessions: the time base, the backend and who is
// at its keyboard, the fonts, where the console's text goes. Each must
// outlive the session.
struct SessionPlatform {
  clock::TickSource& ticks;
  bool virtual_clock = false;  // `ticks` is the virtual time base: the intervals on its timeline
  std::optional<std::time_t> time_of_day;  // the clock reads it; none: the host's
  pc::Backend& backend;
  Fonts fonts;
  std::FILE* transcript = nullptr;  // the console's text; null: nowhere
  Observer* observer = nullptr;     // a simulated participant watching the screen; null: none
};

class Session {
 public:
  // `state` must outlive the session. Between the clock's polls the backend
  // moves pending input into the keyboard queue, and a signal ends the run.
  Session(const SessionPlatform& platform, experiment::RunState& state);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  clock::Clock& clock() { return clock_; }
  pc::Pc& pc() { return pc_; }

  // Starts counting the timed intervals on the platform's clock (interval_clock),
  // writing the timing log to `log` when it is not null; once, before any
  // other listener of the clock.
  experiment::TimingLog& time_intervals(std::FILE* log, std::optional<double> frame_period_ns = {},
                                        base::OutputWatch::Report report = {});
  // The session record at `path`, told of the run's events after those added
  // so far; `lock_fd` (-1: none) holds its lock; `writes` says when it
  // reaches the disk; each of its writes is told to every watcher of the
  // run's events (record_written). After time_intervals.
  void keep_record(std::string path, experiment::SessionFacts facts, std::FILE* diagnostics,
                   int lock_fd,
                   experiment::RecordWrites writes = experiment::RecordWrites::as_it_goes);
  // `events` hears of the run's events too, after those added so far.
  void add_events(experiment::RunEvents& events) { events_.add(&events); }

  // Runs the protocol; the driver's exit status, or 1 when the record's last
  // write, at the run's end, failed (the record's own line is then the last).
  int run(experiment::RunFiles files, std::FILE* diagnostics);

 private:
  experiment::RunState& state_;
  experiment::TimingLog::Now interval_now_;
  clock::Clock clock_;
  pc::Pc pc_;
  std::optional<experiment::TimingLog> timing_;
  experiment::RunEventsList events_;
  std::optional<experiment::SessionRecord> record_;
};

}  // namespace rsvp::session
