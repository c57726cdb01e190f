// The two letter-duration staircases and a block's counters of correct trials.
#pragma once

#include <cstdint>

#include "experiment/run_state.h"
#include "experiment/trial_type.h"

namespace rsvp::experiment {

// Open groups of control trials (emptied at the start of every block) and the
// block's counters (zeroed just before its first trial).
struct BlockCounts {
  std::int16_t ctrl_2 = 0, s_scr_2 = 0, ctrl_3 = 0, s_scr_3 = 0;
  std::int16_t count_c2 = 0, count_c3 = 0, count_r2 = 0, count_r3 = 0;
  void empty_groups() { ctrl_2 = s_scr_2 = ctrl_3 = s_scr_3 = 0; }
  void zero_counters() { count_c2 = count_c3 = count_r2 = count_r3 = 0; }
};

// The duration `trial` is shown at: that of the staircase its time selects,
// state.lett2_time for time 2, else state.lett3_time. update_staircase steps
// the same staircase.
std::int16_t staircase_lett_time(const TrialType& trial, const RunState& state);

// The staircase step of one trial: counters, the group of the staircase that
// `trial`'s time selects, and, when that group completes, its new duration,
// stored back into state.lett2_time or state.lett3_time.
void update_staircase(const TrialType& trial, int score_l3, std::int16_t lett_time,
                      BlockCounts& counts, RunState& state);

}  // namespace rsvp::experiment
