// Runs one of the experimenter's tools as its command would, in process: its
// standard output and error caught in temporary files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rsvp::testing {

using ToolMain = int (*)(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun run_tool(ToolMain main, const std::vector<std::string>& args);

}  // namespace rsvp::testing
