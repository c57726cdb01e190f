// One simulated session: a whole headless run on the virtual clock with a
// simulated participant at the keyboard (session/observed_session.h), inside
// the calling thread, its files under the output policy and its diagnostics
// kept in memory. Sessions share nothing but the fonts, so any number can run
// at once on threads.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "experiment/records/session_record.h"
#include "pc/backend.h"
#include "session/observer.h"
#include "session/run_options.h"
#include "session/session.h"

namespace rsvp::tools {

using Fonts = session::Fonts;

// What each session's record says of the batch: every session is the run
// `rsvp --headless --observer SPEC --time-of-day T TRIALS RESULTS` would be,
// and its record says so through the table of the run's options, followed by
// its time of day and the batch's own options.
struct BatchRecord {
  experiment::SessionFacts facts;  // the program, command line, host, trial list, display, clock
  session::RunOptions run;         // the run's options every session shares
  pc::DisplayInfo display;         // the headless display
  experiment::Json batch_options;  // the batch's seed, its number of sessions, the shard
};

struct SessionSetup {
  std::string trials;              // the trial list's name
  session::ObserverSpec observer;  // with the session's own seed
  std::time_t time_of_day = 0;     // the time of day the run reads
  std::string results;             // a result file to write; empty: the lines stay in memory
  // With `results`: its session record (RESULTS.session.json) says these, with
  // the session's own options; none when null.
  const BatchRecord* record = nullptr;
};

struct SessionOutcome {
  int status = 1;                                           // the run's exit status
  std::string result_lines;                                 // the result file's contents
  std::int16_t lett2_time_ticks = 0, lett3_time_ticks = 0;  // the durations when the run ended
  std::int64_t ticks = 0;   // the virtual clock at the end: the protocol's own duration
  std::string diagnostics;  // what the run said on stderr
  std::string notes;        // the lines saying where earlier session files were kept
};

SessionOutcome simulate_session(const SessionSetup& setup, const Fonts& fonts);

}  // namespace rsvp::tools
