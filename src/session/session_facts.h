// What the session record says of a session before it starts: the program and
// its version, the command line as given, the options as the command resolved
// them, the host (its name, the OS from os-release and uname, the CPU model
// and count), the trial list's path, size and digest, the display and the
// clock. A run and each of simulate's sessions describe themselves here, so
// that their records say the same of the same host and program.
#pragma once

#include <string>
#include <vector>

#include "clock/frame_clock.h"
#include "experiment/records/session_record.h"
#include "experiment/screens/texts.h"
#include "pc/backend.h"
#include "session/run_options.h"

namespace rsvp::session {

struct SessionDescription {
  std::vector<std::string> command_line;  // as given, from the program's name on
  experiment::Json options;               // the command's own, resolved, with every output's path
  std::string trials;                     // the trial list's name
  bool time_of_day_given = false;
  std::string results;      // the result file's name; empty: none (yet)
  pc::DisplayInfo display;  // the default: the headless display
  clock::Refresh refresh;   // as measured; no frames: not measured
  bool frame_locked = false;
  bool virtual_clock = false;                // the virtual clock, else the steady one
  bool realtime_priority = false;            // the presenting thread ran SCHED_FIFO
  bool memory_locked = false;                // and the memory was locked
  const experiment::Texts* texts = nullptr;  // the texts file's; null: the protocol's
};

experiment::SessionFacts session_facts(const SessionDescription& session);

// A run with options `o` on `display`, as far as its options say: the command
// line as given, the display (with the square of --marker placed over the
// screen's corner when the backend did not place it), the options as the
// table records them, the trial list, the result file and the clock. What
// only the run knows (the refresh it measured, the priority it got, the texts
// it loaded) the caller adds.
SessionDescription describe_run(const RunOptions& o, std::vector<std::string> command_line,
                                const pc::DisplayInfo& display);

// `name` made absolute, without following links; null for no name.
experiment::Json absolute_path(const std::string& name);

}  // namespace rsvp::session
