// The text-mode instruction screens, messages 1 to 9.
#pragma once

#include "pc/pc.h"

namespace rsvp::experiment {

// Clears the text screen, prints message `mssg` (nothing for a number outside
// 1..9) and the common request for RETURN, waits for RETURN, clears again.
void inst(pc::Pc& pc, int mssg);

}  // namespace rsvp::experiment
