// Streams presented in the window on the steady clock: each letter's onset
// (the return of its push) to the next one's, against lett_time + 17 ticks.
#pragma once

#include <cstdio>
#include <vector>

#include "pc/backend.h"
#include "pc/stroke_font.h"
#include "pc/text_font.h"
#include "stats.h"

namespace rsvp::bench {

struct StreamFigures {
  std::vector<int> lett_times;  // one trial each
  Stats error_us;               // measured onset-to-onset minus nominal
  Stats abs_error_us;
  Stats letter_push_us;  // drawing and pushing each letter, inside its on-time
  // Every wait of the streams judged as the timing log judges it.
  int intervals = 0, outside = 0;
  double largest_overshoot_us = 0;
};

StreamFigures bench_stream(pc::Backend& window, const pc::StrokeFont& stroke,
                           const pc::TextFont& text);
void print_stream(std::FILE* out, const StreamFigures& f);

}  // namespace rsvp::bench
