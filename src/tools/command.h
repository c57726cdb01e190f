// What every command's command line shares: CLI11 parsing of the arguments
// after the command's name, --help on the standard output, and one form and
// one exit status for a wrong command line, the run's as every tool's.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rsvp::tools {

// The exit status of a wrong command line, for every command.
inline constexpr int usage_status = 2;

// The one form of a wrong command line: "COMMAND: WHAT" on a line of its own,
// then the command's usage when one is given ("rsvp: --scale needs ...",
// "rsvp check: ..."). Every command line's refusal is worded here.
std::string refusal_text(std::string_view command, std::string_view what,
                         std::string_view usage = {});

// Writes refusal_text() on `err` and returns usage_status.
int refuse(std::FILE* err, std::string_view command, std::string_view what,
           std::string_view usage = {});

// Parses `args` into `app`. Empty when the tool goes on; otherwise the exit
// status to end with: 0 after --help, usage_status after a wrong command line.
std::optional<int> parse_command(CLI::App& app, const std::vector<std::string>& args,
                                 std::FILE* out, std::FILE* err);

// Describing instead of running: while one is alive on a thread, every
// parse_command on that thread hands the command's description (the CLI::App
// that its --help prints) to `describe` and returns 0 without parsing, so the
// command does nothing else. The manual pages and the shell completion are
// made from these descriptions, so they say what --help says.
class DescribeCommands {
 public:
  explicit DescribeCommands(std::function<void(const CLI::App&)> describe);
  ~DescribeCommands();
  DescribeCommands(const DescribeCommands&) = delete;
  DescribeCommands& operator=(const DescribeCommands&) = delete;

 private:
  std::function<void(const CLI::App&)> describe_;
};

// A seed's value, for ->transform(): decimal digits only, 0 to 2^64 - 1
// (CLI11 alone takes "-1" and 2^64 as 2^64 - 1, and "010" as 8). A wrong one
// is a wrong command line.
const CLI::Validator& seed_range();

}  // namespace rsvp::tools
