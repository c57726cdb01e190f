// The program's commands, in one table: `rsvp NAME ARGS...` runs the command
// NAME with the arguments after its name; any other command line runs the
// experiment, as `rsvp run` does: `rsvp [options] TRIALS RESULTS`. A command is
// a function of its arguments, its standard output and its standard error that
// returns the exit status.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/program.h"

namespace rsvp::app {

using CommandMain = int (*)(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

struct Command {
  const char* name;
  const char* summary;  // its line of the usage text
  CommandMain main;
};

// The experiment's own row, the first of every build's table.
inline constexpr Command run_command{
    "run", "the experiment, as above (also when no command is named)", run_program};

// The build's table: every command in the native program, the run alone in
// the web build (src/web/run_command.cpp).
std::span<const Command> commands();

// `args` without the program name. Returns the exit status.
int run_command_line(const std::vector<std::string>& args, std::FILE* out = stdout,
                     std::FILE* err = stderr);

}  // namespace rsvp::app
