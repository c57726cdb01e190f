// Making a complete trial list from a design and a seed: seven different
// consonants per stream, distractors in lower case, targets in upper case at
// exactly the slots that the scoring reads for the trial's code, the repetition
// condition's first and last target the same letter, no stream twice, each
// block's trials in an order drawn from the seed. The same seed and design give
// the same list on every machine (the draws are the standard's mt19937_64).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "study/design.h"

namespace rsvp::study {

struct MadeLine {
  int block = 0;               // -2 .. 3
  bool demonstration = false;  // else a trial line
  char code = 0;               // a trial line's code
  std::string letters;         // the seven letters as written
};

// The lines of a complete run, in the order a run reads them.
std::vector<MadeLine> make_lines(const Design& design, std::uint64_t seed);

// The list file: one line per MadeLine, tokens one space apart, LF line ends.
std::string list_text(const std::vector<MadeLine>& lines);

// A key script for a headless run of `lines` with --time-of-day `time_of_day`
// that answers every key wait of the run: RETURN at each screen and prompt,
// and at each response the stream's targets in the order shown, then RETURN.
std::string answer_keys(const std::vector<MadeLine>& lines, std::time_t time_of_day);

}  // namespace rsvp::study
