/*
 * Runs the example trials in turn: presentation shows a stream, collect_data takes an answer that
 * is then ignored, and RETURN leads on. wait_for_return holds the run at the announcement and
 * after each answer. The screen is cleared after both waits because presentation expects to start
 * blank.
 */
#include "experiment/screens/practice.h"

#include <string>

#include "experiment/layout.h"
#include "experiment/run_abort.h"
#include "experiment/screens/response.h"
#include "experiment/screens/stream.h"
#include "pc/keyboard.h"

namespace rsvp::experiment {

void wait_for_return(pc::Pc& pc) {
  for (;;) {
    const pc::Keystroke k = pc.getkey();
    if (!k.extended && k.code == pc::key_return) {
      return;
    }
  }
}

void show_practice(pc::Pc& pc, TimingLabel& label,
                   const char (&letter)[demonstration_lines][stream_length]) {
  char response[demonstration_lines][response_length];
  pc.setcolor(pc::light_grey);
  pc.outtextxy(10, 40, "You will now be given two example trials.  Hit RETURN:\n");
  wait_for_return(pc);
  pc.cleardevice();
  for (int trial = 0; trial < demonstration_lines; ++trial) {
    presentation(pc, label, letter[trial], example_letter_ticks);
    try {
      collect_data(pc, label, response[trial]);
    } catch (const ExperimenterAbort& e) {
      // The exception from collect_data names only the key. The trial number is known here, so the
      // place is added: trial 1 becomes "demonstration 2 of 2".
      throw ExperimenterAbort(e.key(), "demonstration " + std::to_string(trial + 1) + " of 2");
    }
    pc.outtextxy(10, 10, "Hit RETURN to continue:");
    wait_for_return(pc);
    pc.cleardevice();
  }
}

}  // namespace rsvp::experiment
