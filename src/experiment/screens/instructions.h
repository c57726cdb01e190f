// The text-mode instruction screens, messages 1 to 9.
#pragma once

#include <string>

#include "pc/pc.h"

namespace rsvp::experiment {

// Clears the text screen, prints message `mssg` (nothing for a number outside
// 1..9) and the common request for RETURN, waits for RETURN, clears again.
void inst(pc::Pc& pc, int mssg);

// The text of message `mssg` as the screen shows it, without the request for
// RETURN ("" for a number outside 1..9): for what describes the task to a
// reader of the data.
std::string instruction_text(int mssg);

}  // namespace rsvp::experiment
