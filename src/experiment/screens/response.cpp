#include "experiment/screens/response.h"

#include "experiment/run_abort.h"
#include "pc/characters.h"
#include "pc/keyboard.h"

namespace rsvp::experiment {

namespace {

constexpr int num_targ = 3;

[[noreturn]] void abort_run() {
  throw RunAborted(RunAborted::Where::nowhere, "");
}

}  // namespace

void collect_data(pc::Pc& pc, TimingLabel& label, char* response) {
  pc.setcolor(pc::light_grey);
  label.set_phase("prompt_delay");
  pc.clock().wait(1000);
  pc.outtextxy(10, 10, "Please enter the target characters in order, then RETURN:");
  pc.clock().idle();

  response[1] = response[2] = response[3] = '*';
  for (int i = 0; i < num_targ + 1; ++i) {
    const int key = pc::to_upper(pc.getch());
    response[i] = static_cast<char>(key);
    if (key == '@') {
      abort_run();
    }
    if (key == pc::key_return) {
      response[i] = '*';
      break;
    }
    if (!pc::is_alnum(key)) {
      response[i] = '*';
    }
  }
  if (response[0] == '0' && response[1] == '0') {
    abort_run();
  }
  pc.cleardevice();
}

}  // namespace rsvp::experiment
