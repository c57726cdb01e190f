#include "experiment/trial_type.h"

namespace rsvp::experiment {

namespace {

// Indexed by code - '0'. Codes 7, 8 and 9 repeat 1, 2 and 0; the two-target
// "F" codes 0 and 9 run on the three-target staircase.
constexpr TrialType code_table[10] = {
    {'F', 2, 3}, {'C', 2, 2}, {'R', 2, 2}, {'F', 2, 2}, {'C', 3, 3},
    {'R', 3, 3}, {'F', 3, 3}, {'C', 2, 2}, {'R', 2, 2}, {'F', 2, 3},
};

}  // namespace

std::optional<TrialType> decode_trial_type(char code) {
  if (code < '0' || code > '9') {
    return std::nullopt;
  }
  return code_table[code - '0'];
}

}  // namespace rsvp::experiment
