// One block of trials: demonstration trials (practice blocks), the opening
// screen, the shuffle, the block's trial lines, the trials with their result
// lines and staircase steps, and the closing screen (practice blocks).
#pragma once

#include "experiment/result_file.h"
#include "experiment/run_state.h"
#include "experiment/trial_list.h"
#include "pc/pc.h"

namespace rsvp::experiment {

inline constexpr int max_trials = 32;

struct BlockContext {
  pc::Pc& pc;
  TrialListReader& infile;
  ResultFile& outfile;
  RunState& state;
};

// Runs block `block` (-2 .. 3). Leaves by RunAborted on an abort, by
// pc::RunEnded when the PC cannot go on.
void do_block(BlockContext& ctx, int block);

}  // namespace rsvp::experiment
