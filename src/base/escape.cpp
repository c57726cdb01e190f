/*
 * Writes single bytes as visible text.
 */
#include "base/escape.h"

namespace rsvp::base {

std::string hex_escape(unsigned char c, HexCase hex_case) {
  const char* digits = hex_case == HexCase::lower ? "0123456789abcdef" : "0123456789ABCDEF";
  // High four bits first: 27 is 1 and 11, so \x1b in lower case.
  return {'\\', 'x', digits[c >> 4], digits[c & 15]};
}

std::string printable(char c, HexCase hex_case) {
  const auto u = static_cast<unsigned char>(c);
  if (u > ' ' && u < 127) {
    return std::string(1, c);
  }
  return hex_escape(u, hex_case);
}

}  // namespace rsvp::base
