// The experiment's way out of a run before its end: thrown by what ends the
// run on the experiment's side (an abort key, a bad trial-type code, a failed
// write) and caught by the driver, which performs the ordered ending. The
// endings that come from the PC (a signal, a closed window, the end of a key
// script) arrive as pc::RunEnded; the driver ends those the same way, with the
// message on the experimenter's terminal.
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
