// One block of trials: demonstration trials (practice blocks), the opening
// screen, the shuffle, the block's trial lines, the trials with their result
// lines and staircase steps, and the closing screen (practice blocks).
#pragma once

#include <string>

#include "experiment/layout.h"
#include "experiment/records/result_file.h"
#include "experiment/run_events.h"
#include "experiment/run_state.h"
#include "experiment/trial_list.h"
#include "pc/pc.h"

namespace rsvp::experiment {

struct BlockContext {
  pc::Pc& pc;
  TrialListReader& infile;
  ResultFile& outfile;
  RunState& state;
  RunEvents& events;
};

// Runs block `block` (-2 .. 3), keeping ctx.state.place up to date. Leaves by
// RunAborted on an abort (the experimenter's keys: ExperimenterAbort with the
// place, "block 1, trial 5 of 14"), by pc::RunEnded when the PC cannot go on.
void do_block(BlockContext& ctx, int block);

// Where the run is, for a message: "in block 2, trial 7", "in block 1, at the
// demonstrations", "in block 3" (outside its trials), "before block 1".
std::string describe_place(const RunPlace& place);

}  // namespace rsvp::experiment
