// The command line: rsvp [options] TRIALS RESULTS, parsed and told by the
// table of the run's options (session/run_options.h): the parser and the
// usage text follow its rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session/run_options.h"
#include "tools/command.h"

namespace rsvp::app {

struct ParsedCommandLine {
  std::optional<session::RunOptions> options;  // empty when the command line is wrong
  std::string error;                           // then: "rsvp: WHAT", a newline and the usage
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// The exit status of a wrong command line: every command's.
inline constexpr int usage_status = tools::usage_status;

// The usage text, with every option.
const char* usage_text();

}  // namespace rsvp::app
