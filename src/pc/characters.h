// The C library's character classes as the program's run time had them: ASCII
// only, whatever the locale; the code page 437 letters above 127 are none of
// them.
#pragma once

namespace rsvp::pc {

constexpr bool is_lower(int c) {
  return c >= 'a' && c <= 'z';
}

constexpr bool is_upper(int c) {
  return c >= 'A' && c <= 'Z';
}

constexpr bool is_alnum(int c) {
  return is_upper(c) || is_lower(c) || (c >= '0' && c <= '9');
}

// toupper: only 'a'..'z' change.
constexpr int to_upper(int c) {
  return is_lower(c) ? c - 'a' + 'A' : c;
}
constexpr char to_upper(char c) {
  return static_cast<char>(to_upper(static_cast<int>(c)));
}

}  // namespace rsvp::pc
