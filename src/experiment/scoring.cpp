#include "experiment/scoring.h"

namespace rsvp::experiment {

namespace {

// Index of the first target slot; the slots are three consecutive places.
int first_slot(const char* letter, char type) {
  if (type == 'F') {
    return pc::is_upper(letter[0]) ? 0 : 4;
  }
  return 2;
}

int score_l2(char l1, char l3, char a1, char a3) {
  if ((l1 == a1 && l3 == a3) || (l1 == a3 && l3 == a1)) {
    return 2;
  }
  return (l1 == a1 || l1 == a3 || l3 == a1 || l3 == a3) ? 1 : 0;
}

// Seven pairings; the second one looks at the middle slot's letter.
int score_l3(char l1, char l2, char l3, char a1, char a2, char a3) {
  const bool pair = (l1 == a1 && l3 == a2) || (l1 == a1 && l2 == a3) || (l1 == a1 && l3 == a3) ||
                    (l1 == a2 && l3 == a1) || (l1 == a2 && l3 == a3) || (l1 == a3 && l3 == a1) ||
                    (l1 == a3 && l3 == a2);
  if (pair) {
    return 2;
  }
  const bool any = a1 == l1 || a1 == l3 || a2 == l1 || a2 == l3 || a3 == l1 || a3 == l3;
  return any ? 1 : 0;
}

}  // namespace

TargetSlots target_slots(const char* letter, char type) {
  const int one = first_slot(letter, type);
  return {one, one + 1, one + 2};
}

Scores score_response(const char* letter, char type, const char* response) {
  const TargetSlots slots = target_slots(letter, type);
  const char l1 = to_upper(letter[slots.one]);
  const char l2 = to_upper(letter[slots.two]);
  const char l3 = to_upper(letter[slots.thr]);
  const char a1 = response[0];
  const char a2 = response[1];
  const char a3 = response[2];

  Scores scores;
  scores.l2 = score_l2(l1, l3, a1, a3);
  scores.l3 = score_l3(l1, l2, l3, a1, a2, a3);
  scores.s2 = (l1 == a1) + (l3 == a3);
  scores.s3 = scores.s2 + (l2 == a2);
  return scores;
}

}  // namespace rsvp::experiment
