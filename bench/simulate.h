// Simulated sessions: one whole session on the virtual clock against the
// protocol time it stands for, on one core; and a batch on J threads against
// the same batch on one.
#pragma once

#include <cstdio>
#include <string>

#include "pc/stroke_font.h"
#include "pc/text_font.h"
#include "stats.h"

namespace rsvp::bench {

struct SimulateFigures {
  Stats session_ms;       // one session at a time, in one thread
  double protocol_s = 0;  // the protocol time one session stands for
  int threads = 1;
  long long sessions = 0;                            // of the batch on J threads; 1/J of it on one
  double one_thread_per_s = 0, threads_per_s = 0;    // sessions per second of wall time
  double one_thread_cpu_ms = 0, threads_cpu_ms = 0;  // CPU time per session
  double load_average = 0;                           // the machine's, before the batches
  bool all_complete = true;
  double speedup() const { return protocol_s * 1000.0 / session_ms.median; }
  double scaling() const { return threads_per_s / one_thread_per_s; }
  bool met() const { return all_complete && speedup() >= 100'000 && scaling() >= 0.8 * threads; }
};

SimulateFigures bench_simulate(const std::string& source_dir, const pc::StrokeFont& stroke,
                               const pc::TextFont& text, int threads);
void print_simulate(std::FILE* out, const SimulateFigures& f);

}  // namespace rsvp::bench
