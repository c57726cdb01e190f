// The emulated PC cannot go on: a signal or a closed window ended the run, the
// key script ran out while a key was awaited, or the window can no longer be
// drawn. Thrown by the PC layer (its poll, its backends); the message is a
// diagnostic for the experimenter's terminal. Whoever runs the PC catches it
// and performs its own ordered ending.
#pragma once

#include <stdexcept>

namespace rsvp::pc {

class RunEnded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rsvp::pc
