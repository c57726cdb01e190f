// What the experiment is timing now: the block, the trial's position, the phase
// and the character. The code that times something sets it before the clock's
// reset; the timing log, which hears the clock's resets and waits, reads it at
// the end of each wait and joins the two. Plain values only, so that labelling
// costs nothing inside a stream.
#pragma once

namespace rsvp::experiment {

struct TimingLabel {
  static constexpr int no_position = -1;    // not a trial: the pause after a block
  static constexpr int demo_position = -2;  // a demonstration trial

  int block = 0;
  int position = no_position;  // the trial's position in its block, or one of the above
  const char* phase = "";      // static storage (a literal)
  int character = 0;           // 1..7 for a letter and the gap after it, else 0

  void set_position(int new_block, int new_position) {
    block = new_block;
    position = new_position;
  }
  void set_phase(const char* new_phase, int new_character = 0) {
    phase = new_phase;
    character = new_character;
  }
};

}  // namespace rsvp::experiment
