// Streams in the window shown frame-locked (X11 Present) beside the same
// streams free-running, on the display's own frames: how many letters were
// shown for exactly their frames, how far each letter's onset lay from its
// schedule, and how many onsets missed their frame; idle, and again with
// every CPU kept busy by spinning threads.
#pragma once

#include <cstdio>
#include <string>

#include "pc/stroke_font.h"
#include "pc/text_font.h"
#include "stats.h"

namespace rsvp::bench {

struct ModeFigures {
  int letters = 0;
  int exact = 0;   // letters shown for exactly max(1, round(lett_time ticks / period)) frames
  Stats error_us;  // display onset minus its schedule
  int misses = 0;  // frame-locked: onsets after their target frame
  int onsets = 0;
};

struct FrameLockedFigures {
  double hz = 0;
  int load_threads = 0;  // 0: idle
  ModeFigures free_running, frame_locked;
  std::string skipped;  // why nothing was measured, when nothing was
};

// Needs a window with the Present extension (make bench: Xvfb's 60 Hz clock).
FrameLockedFigures bench_frame_locked(const pc::StrokeFont& stroke, const pc::TextFont& text,
                                      int load_threads);
void print_frame_locked_header(std::FILE* out);
void print_frame_locked(std::FILE* out, const FrameLockedFigures& f);

}  // namespace rsvp::bench
