/*
 * Adjusts the letter duration of two independent staircases from the results of their control
 * trials. staircase_lett_time and update_staircase choose the staircase by the same test on
 * `trial.time`, so a trial steps the one it was shown with. Results gather in groups of four, kept
 * in BlockCounts between calls, and the duration moves only when a group is full.
 */
#include "experiment/staircase.h"

namespace rsvp::experiment {

namespace {

// 16-bit signed arithmetic throughout, wrapping like the original ints.
std::int16_t add16(std::int16_t value, int delta) {
  return static_cast<std::int16_t>(value + delta);
}

void count_correct(const TrialType& trial, BlockCounts& counts) {
  if (trial.type == 'C') {
    std::int16_t& counter = trial.num_targ == 2 ? counts.count_c2 : counts.count_c3;
    counter = add16(counter, 1);
  } else if (trial.type == 'R') {
    std::int16_t& counter = trial.num_targ == 2 ? counts.count_r2 : counts.count_r3;
    counter = add16(counter, 1);
  }
}

// Change of the duration after a complete group of four, by its correct trials.
int group_change(std::int16_t control_score) {
  // Two correct out of four falls to the default and leaves the duration alone.
  switch (control_score) {
    case 4:
      return -34;
    case 3:
      return -17;
    case 1:
      return 17;
    case 0:
      return 34;
    default:
      return 0;
  }
}

}  // namespace

std::int16_t staircase_lett_time(const TrialType& trial, const RunState& state) {
  return trial.time == 2 ? state.lett2_time : state.lett3_time;
}

// `lett_time` is stored back even when no group completes, so the caller must pass the selected
// staircase's current duration; another value would replace it.
void update_staircase(const TrialType& trial, int score_l3, std::int16_t lett_time,
                      BlockCounts& counts, RunState& state) {
  const bool two = trial.time == 2;
  std::int16_t control = two ? counts.ctrl_2 : counts.ctrl_3;
  std::int16_t control_score = two ? counts.s_scr_2 : counts.s_scr_3;

  const bool correct = score_l3 == 2;
  if (correct) {
    count_correct(trial, counts);
  }
  if (trial.type == 'C') {
    control = add16(control, 1);
    if (correct) {
      control_score = add16(control_score, 1);
    }
  }
  // For example, a duration of 100 with three correct becomes 83, and both group counts restart at
  // 0.
  if (control == 4) {
    lett_time = add16(lett_time, group_change(control_score));
    control = 0;
    control_score = 0;
  }

  (two ? state.lett2_time : state.lett3_time) = lett_time;
  (two ? counts.ctrl_2 : counts.ctrl_3) = control;
  (two ? counts.s_scr_2 : counts.s_scr_3) = control_score;
}

}  // namespace rsvp::experiment
