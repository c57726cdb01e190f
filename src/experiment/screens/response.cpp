#include "experiment/screens/response.h"

#include "experiment/run_abort.h"
#include "pc/keyboard.h"

namespace rsvp::experiment {

namespace {

constexpr int num_targ = 3;

[[noreturn]] void abort_run() {
  throw RunAborted(RunAborted::Where::nowhere, "");
}

bool is_letter_or_digit(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

int to_upper(int c) {
  return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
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
    const int key = to_upper(pc.getch());
    response[i] = static_cast<char>(key);
    if (key == '@') {
      abort_run();
    }
    if (key == pc::key_return) {
      response[i] = '*';
      break;
    }
    if (!is_letter_or_digit(key)) {
      response[i] = '*';
    }
  }
  if (response[0] == '0' && response[1] == '0') {
    abort_run();
  }
  pc.cleardevice();
}

}  // namespace rsvp::experiment
