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

}  // namespace rsvp::base
