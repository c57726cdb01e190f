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

// A seed's value, for ->transform(): decimal digits only, 0 to 2^64 - 1
// (CLI11 alone takes "-1" and 2^64 as 2^64 - 1, and "010" as 8). A wrong one
// is a wrong command line.
const CLI::Validator& seed_range();

}  // namespace rsvp::tools
