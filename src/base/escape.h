// Bytes as a message or a trace line shows them: a byte that prints as
// itself, or its escape \xNN (two hex digits, always). The hex case is the
// caller's, as each output's bytes are fixed: the run's messages and the
// trace write \x1b, the checker and the report \x1B.
#pragma once

#include <string>

namespace rsvp::base {

enum class HexCase { lower, upper };

// "\xNN" for the byte `c`.
std::string hex_escape(unsigned char c, HexCase hex_case);

// A byte from '!' to '~' as itself; any other byte (a space, a control
// character, a byte above 126) as hex_escape of it.
std::string printable(char c, HexCase hex_case);

}  // namespace rsvp::base
