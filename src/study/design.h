// The design of a made trial list: how many trials of each code every
// practice block and every main block has, and which code each of the two
// demonstration streams is made like. A design file (TOML) gives the same:
//
//   [practice]                 # both practice blocks, 14 trials each
//   codes = { 0 = 1, 1 = 3, 2 = 2, 3 = 1, 4 = 3, 5 = 2, 6 = 2 }
//   demonstrations = [4, 1]    # optional
//   [main]                     # all four main blocks, 32 trials each
//   codes = { 0 = 1, 1 = 6, 2 = 4, 3 = 2, 4 = 8, 5 = 6, 6 = 4, 9 = 1 }
#pragma once

#include <array>
#include <string>

namespace rsvp::study {

struct Design {
  std::array<int, 10> practice{};        // trials per code 0..9 in each practice block
  std::array<int, 10> main{};            // and in each main block
  std::array<char, 2> demonstrations{};  // the codes the two example streams are made like
};

// The default: the practice blocks half two-target, half three-target trials;
// the main blocks mostly three-target trials, always some with two.
Design default_design();

// Parses a design file's text; throws std::runtime_error naming `name` and
// what is wrong (a TOML error with its line, an unknown key, a count that does
// not give the block's trials).
Design parse_design(const std::string& text, const std::string& name);

}  // namespace rsvp::study
