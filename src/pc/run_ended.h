// The emulated PC cannot go on: a signal or a closed window ended the run, the
// key script ran out while a key was awaited, or the window can no longer be
// drawn. Thrown by the PC layer (its poll, its backends); the message is a
// diagnostic for the experimenter's terminal. Whoever runs the PC catches it
// and performs its own ordered ending.
#pragma once

#include <stdexcept>
#include <string>

namespace rsvp::pc {

class RunEnded : public std::runtime_error {
 public:
  enum class Reason {
    signal,         // SIGINT, SIGTERM or SIGHUP; the detail is its name
    window_closed,  // the participant's window was closed
    input_ended,    // the key script ran out while a key was awaited
    other,          // anything else: the display was lost, the key script cannot be read
  };
  explicit RunEnded(const std::string& message, Reason reason = Reason::other,
                    std::string detail = "")
      : std::runtime_error(message), reason_(reason), detail_(std::move(detail)) {}
  Reason reason() const { return reason_; }
  const std::string& detail() const { return detail_; }

 private:
  Reason reason_;
  std::string detail_;
};

}  // namespace rsvp::pc
