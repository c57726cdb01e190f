// Graphics mode for the trials and the letter stream of one trial.
#pragma once

#include <cstdint>

#include "experiment/timing_label.h"
#include "pc/pc.h"

namespace rsvp::experiment {

inline constexpr int stream_x = 300;
inline constexpr int stream_y = 230;

// Enters graphics mode with the one text style. When graphics mode cannot be
// entered it shows the error, waits for a key and ends the run (RunAborted).
void start_graphics(pc::Pc& pc);

// The colour and drawn form of one stream character: a lower-case letter is a
// distractor, green in upper case; anything else is a target, red as it is.
struct StreamGlyph {
  char shown;
  std::uint8_t colour;
};
StreamGlyph classify(char c);

// Blank 1000 ticks, the cross 1000 after its drawing, blank 500 after its
// erasure, then each of the seven characters for `lett_time` ticks (the reset
// before its drawing) followed by a 17-tick gap (the reset before its erasure).
// Starts and ends on a blank screen, black the current colour. Sets the phase
// of `label` before each timed interval. Frame-locked, each of these intervals
// is shown as whole frames from its onset instead, and the chain of onsets
// stays open for the delay before the prompt.
void presentation(pc::Pc& pc, TimingLabel& label, const char* letter, std::int16_t lett_time);

}  // namespace rsvp::experiment
