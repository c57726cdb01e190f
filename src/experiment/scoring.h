// Scoring of a typed response against the target slots of its stream.
#pragma once

namespace rsvp::experiment {

struct Scores {
  int l2 = 0;  // score_l2
  int l3 = 0;  // score_l3: 2 means the trial counts as correct
  int s2 = 0;  // score_s2
  int s3 = 0;  // score_s3
  bool operator==(const Scores&) const = default;
};

// `letter`: the seven stream characters as stored; `type`: 'C', 'R' or 'F';
// `response`: the four response characters (only the first three are read).
Scores score_response(const char* letter, char type, const char* response);

}  // namespace rsvp::experiment
