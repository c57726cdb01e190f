// The hand-derived run of the tests: a deliberately chosen trial list and the
// key script that answers it, run at time of day 1 (seed 1). Every block's
// lines share a code, so the staircases move by rules easy to follow; block 2
// cycles through the four "F" codes so that the line index decides the type
// and the staircase.
#pragma once

#include <string>
#include <vector>

#include "support/text.h"

namespace rsvp::testing {

// The presentation orders of seed 1: 14 and 32 trials.
extern const std::vector<int> order14;
extern const std::vector<int> order32;
// The codes of block 2's lines, by line index modulo 4.
inline constexpr const char* f_codes = "0369";

std::string small_list();
std::string small_keys();

// The duration after `trial / 4` complete groups of four control trials that
// each change it by `step`: a group completes at every fourth position.
inline int stepped(int base, int step, int trial) {
  return base + step * (trial / 4);
}

}  // namespace rsvp::testing
