// A double as the shortest text that reads back as the same number, exactly
// as std::to_chars(first, last, value) writes it (fixed or scientific,
// whichever is shorter, fixed on a tie: "90", "0.25", "1e-07"). Written with
// snprintf and strtod, because the web build's C++ library has no
// floating-point to_chars; tests/base/number_text_test.cpp holds it to
// to_chars natively.
#pragma once

#include <string>

namespace rsvp::base {

std::string shortest_text(double value);

}  // namespace rsvp::base
