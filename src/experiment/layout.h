// The shape of a run: six blocks, -2 .. 3; a practice block (a negative
// number) opens with two demonstration lines and has 14 trials, a main block
// has 32; every stream shows seven characters.
// The driver and the block procedure follow it, and so does the order in which
// a run reads the trial list, which the list's checker and maker take from here.
#pragma once

#include <vector>

namespace rsvp::experiment {

inline constexpr int first_block = -2;
inline constexpr int last_block = 3;
inline constexpr int block_count = last_block - first_block + 1;  // 6
inline constexpr int demonstration_lines = 2;                     // per practice block
inline constexpr int stream_length = 7;                           // the characters of one stream
inline constexpr int practice_trials = 14;                        // per practice block
inline constexpr int main_trials = 32;                            // per main block

// A practice block has a negative number.
constexpr bool is_practice(int block) {
  return block < 0;
}

constexpr bool has_demonstrations(int block) {
  return is_practice(block);
}

constexpr int trials_in_block(int block) {
  return is_practice(block) ? practice_trials : main_trials;
}
inline constexpr int max_trials = trials_in_block(0);  // the most in any block

// Where a block comes in the run: 0 for the first block .. block_count - 1,
// and the block at that place.
constexpr int block_index(int block) {
  return block - first_block;
}
constexpr int block_at(int index) {
  return first_block + index;
}

// The block's number as the participant's screens count it ("block N of 6"): 1 .. 6.
constexpr int participant_block_number(int block) {
  return block_index(block) + 1;
}

// The letter duration, in ticks, of the practice blocks' examples, and the one
// both staircases start at.
inline constexpr int example_letter_ticks = 160;
inline constexpr int first_letter_ticks = 160;

// One line of a complete run's trial list.
struct ListPlace {
  int block;           // -2 .. 3
  bool demonstration;  // a demonstration line, else a trial line
  int index;           // the demonstration (0, 1) or the trial's line index in its block
};

// Every line of a complete run's list, in the order in which the run reads them.
inline std::vector<ListPlace> reading_order() {
  std::vector<ListPlace> order;
  for (int block = first_block; block <= last_block; ++block) {
    for (int d = 0; has_demonstrations(block) && d < demonstration_lines; ++d) {
      order.push_back({block, true, d});
    }
    for (int k = 0; k < trials_in_block(block); ++k) {
      order.push_back({block, false, k});
    }
  }
  return order;
}

}  // namespace rsvp::experiment
