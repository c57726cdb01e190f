// What every tool's command line shares: CLI11 parsing of the arguments after
// the tool's name, --help on the standard output, a wrong command line with
// the tool's usage on the error stream.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace rsvp::tools {

// Parses `args` into `app`. Empty when the tool goes on; otherwise the exit
// status to end with: 0 after --help, 2 after a wrong command line.
std::optional<int> parse_command(CLI::App& app, const std::vector<std::string>& args,
                                 std::FILE* out, std::FILE* err);

}  // namespace rsvp::tools
