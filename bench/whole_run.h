// A complete headless run of the example trial list on the virtual clock: its
// wall time against the protocol's own duration; frame-locked beside it.
#pragma once

#include <cstdio>
#include <string>

#include "stats.h"

namespace rsvp::bench {

struct WholeRunFigures {
  Stats wall_ms;            // of several runs, free-running
  Stats locked_ms;          // frame-locked, jumping through the frames
  Stats locked_stepped_ms;  // frame-locked, polling tick by tick through each frame
  Stats cpu_ms, locked_cpu_ms, locked_stepped_cpu_ms;  // the same runs' CPU times
  double protocol_s = 0;  // the timeline's duration, from the run's timing log
  int status = 0;
};

WholeRunFigures bench_whole_run(const std::string& source_dir, int reps);
void print_whole_run(std::FILE* out, const WholeRunFigures& f);

}  // namespace rsvp::bench
