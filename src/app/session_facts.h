// What the session record says of a run before it starts: the program, the
// command line as given, the options as resolved with the path of every
// output, the host, the trial list's size and digest, the display and the
// clock.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "clock/frame_clock.h"
#include "experiment/session_record.h"
#include "pc/backend.h"

namespace rsvp::app {

// `args` as given after the program's name; `refresh` as measured (no
// frames: not measured).
experiment::SessionFacts session_facts(const Options& o, const std::vector<std::string>& args,
                                       const pc::DisplayInfo& display,
                                       const clock::Refresh& refresh);

// `name` made absolute, without following links; null for no name.
experiment::Json absolute_path(const std::string& name);

}  // namespace rsvp::app
