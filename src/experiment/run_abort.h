// The one way out of a run before its end: thrown by whatever ends the run
// (an abort key, a bad trial-type code, the end of a key script, a closed
// window, a signal, a failed write) and caught by the driver, which performs
// the ordered ending.
#pragma once

#include <stdexcept>
#include <string>

namespace rsvp::experiment {

class RunAborted : public std::runtime_error {
 public:
  enum class Where {
    nowhere,  // the abort shows nothing ("@", two leading zeros)
    console,  // the message goes to the text console, like the program's own texts
    stderr_,  // the message is a diagnostic for the experimenter's terminal
  };
  RunAborted(Where where, std::string message)
      : std::runtime_error(std::move(message)), where_(where) {}
  Where where() const { return where_; }

 private:
  Where where_;
};

}  // namespace rsvp::experiment
