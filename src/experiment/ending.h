// How a run ended, in the terms of its session record: one kind for every way
// out of the one ordered ending, with the message or the signal's name, the
// exit status and the number of lines the result file holds.
#pragma once

#include <string>

namespace rsvp::pc {
class RunEnded;
}

namespace rsvp::experiment {

class RunAborted;

enum class EndingKind {
  running,             // not ended yet
  complete,            // the closing message was answered: status 0
  experimenter_abort,  // "@" or "00" at a response
  bad_trial_type,      // a trial-type code outside 0..9
  trial_list_error,    // the trial list ended early or a line lacked tokens
  key_script_ended,    // the headless key script ran out while a key was awaited
  signal,              // SIGINT, SIGTERM or SIGHUP
  window_closed,       // the participant's window was closed
  write_failed,        // the result file could not be written
  error,               // anything else (a file that would not open, a lost display)
};

// "running", "complete", "experimenter_abort", ... as the record writes them.
const char* name_of(EndingKind kind);

struct Ending {
  EndingKind kind = EndingKind::running;
  std::string detail;    // the message without "rsvp: ", the key ("@", "00"), the signal's name
  int status = 0;        // the exit status
  int result_lines = 0;  // lines in the result file when the run ended
};

// The ending that each way out of a run gives; status 1 for all of them.
Ending ending_of(const RunAborted& e);
Ending ending_of(const pc::RunEnded& e);

// A message as one line of detail: without a leading "rsvp: ", the control
// characters (bells, carriage returns, DEL) and the spaces around it; a line
// feed or a tab inside it becomes one space, so its lines stay words apart.
std::string detail_of(const std::string& message);

}  // namespace rsvp::experiment
