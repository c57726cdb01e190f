// Scoring of a typed response against the target slots of its stream.
#pragma once

#include "pc/characters.h"

namespace rsvp::experiment {

struct Scores {
  int l2 = 0;  // score_l2
  int l3 = 0;  // score_l3: 2 means the trial counts as correct
  int s2 = 0;  // score_s2
  int s3 = 0;  // score_s3
  bool operator==(const Scores&) const = default;
};

// The three consecutive stream places that the scoring reads as the targets:
// the middle ones (2, 3, 4) for 'C' and 'R'; for 'F' the first three when the
// stream opens with an upper-case letter as stored, else the last three.
// A two-target trial is scored on `one` and `thr` (score_l2 and score_s2
// compare those two alone); `two` enters only score_s3 and one pairing of score_l3.
struct TargetSlots {
  int one;
  int two;
  int thr;
};
TargetSlots target_slots(const char* letter, char type);

// The slot letters are compared in upper case, as the run time's toupper gives it.
using pc::to_upper;

// `letter`: the seven stream characters as stored; `type`: 'C', 'R' or 'F';
// `response`: the four response characters (only the first three are read).
Scores score_response(const char* letter, char type, const char* response);

}  // namespace rsvp::experiment
