// The trial-type code table: a code "0".."9" gives the condition letter, the
// number of targets and the staircase the trial uses.
#pragma once

#include <optional>

namespace rsvp::experiment {

struct TrialType {
  char type;     // 'F', 'C' or 'R'
  int num_targ;  // 2 or 3
  int time;      // staircase: 2 (lett2_time) or 3 (lett3_time)
  bool operator==(const TrialType&) const = default;
};

// Empty for a bad code.
std::optional<TrialType> decode_trial_type(char code);

}  // namespace rsvp::experiment
