// One complete run, from installing the clock to removing it: the two files,
// the general instructions, the six blocks with their pauses, the closing
// message. Every way out after start_clock, whatever ends the run, goes
// through one ordered ending: its one line on stderr, the clock removed, the
// files closed, status 1.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "experiment/records/result_file.h"
#include "experiment/run_events.h"
#include "experiment/run_state.h"
#include "pc/pc.h"

namespace rsvp::experiment {

// The two files of a run, opened by the caller before the run: the run reads
// and writes them and opens no file by name. A file that could not be opened
// is shown at the protocol's moment with its text ("(In)File Open Error.",
// "(Out)File Open Error.") and its line on stderr.
struct RunFiles {
  std::FILE* trials = nullptr;  // open for reading, not owned; null when it could not be opened
  std::string trials_name;
  std::string trials_error;  // why it could not be opened: the line for stderr
  int results_fd = -1;       // open for writing, owned by the run; -1 when not opened
  std::string results_name;
  std::string results_error;  // why it could not be opened (empty: the trial list failed first)
  std::optional<std::string> results_backup;  // where an earlier result file was kept
  // A simulated session's file is synced once, when it is closed whole.
  SyncWhen results_sync = SyncWhen::each_line;
  // When set, the result lines are appended here instead of to a file (a
  // simulated session, whose lines no one needs on disk).
  std::string* result_lines = nullptr;
};

// Returns the exit status: 0 after a complete run, 1 after a failure or an
// abort. Diagnostics for the experimenter go to `diagnostics` (stderr).
// `events` hears of the run's start (once both files are open), its blocks
// and trials, and its ending, whichever way it came.
int run_experiment(pc::Pc& pc, RunFiles files, RunState& state, std::FILE* diagnostics = stderr,
                   RunEvents* events = nullptr);

}  // namespace rsvp::experiment
