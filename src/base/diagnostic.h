// The one form of a line the program writes for a person on standard error:
// the program's name, then what happened ("rsvp: cannot write the result file
// R: No space left on device"). The name is put before a message here and
// nowhere else; a message that reaches a catch site already in this form is
// written as it is.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace rsvp::base {

inline constexpr std::string_view diagnostic_prefix = "rsvp: ";

// "rsvp: " followed by `what`.
std::string diagnostic(std::string_view what);

// `line` when it is a diagnostic already; otherwise diagnostic(`context` + `line`)
// (an exception from a library: "rsvp: the run failed: " + its text).
std::string as_diagnostic(std::string_view line, std::string_view context = {});

// `line` without the leading "rsvp: ", when it has one.
std::string_view without_diagnostic_prefix(std::string_view line);

// Writes "rsvp: " and the text `format` makes, as printf does; the caller ends
// the line.
[[gnu::format(printf, 2, 3)]] void write_diagnostic(std::FILE* to, const char* format, ...);

// A command's lines carry its name after the program's: "rsvp serve: cannot
// listen on ...". `command` is the command's name ("serve", "report"); an
// empty one is the program's own line, "rsvp: WHAT".
std::string diagnostic(std::string_view command, std::string_view what);

// Writes diagnostic(command, what) and the line's end on `to`.
void say(std::FILE* to, std::string_view command, std::string_view what);

// As say(), `what` the text `format` makes, as printf does.
[[gnu::format(printf, 3, 4)]] void sayf(std::FILE* to, std::string_view command, const char* format,
                                        ...);

}  // namespace rsvp::base
