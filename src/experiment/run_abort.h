// The experiment's way out of a run before its end: thrown by what ends the
// run on the experiment's side (an abort key, a bad trial-type code, a failed
// write) and caught by the driver, which performs the ordered ending. The
// endings that come from the PC (a signal, a closed window, the end of a key
// script) arrive as pc::RunEnded; the driver ends those the same way, with the
// message on the experimenter's terminal.
#pragma once

#include <stdexcept>
#include <string>

#include "base/diagnostic.h"
#include "experiment/ending.h"

namespace rsvp::experiment {

class RunAborted : public std::runtime_error {
 public:
  enum class Where {
    nowhere,  // nothing more to show (the failures that wrote their message on the screen)
    console,  // the message goes to the text console, like the program's own texts
    stderr_,  // the message is a diagnostic for the experimenter's terminal
  };
  // `diagnostic`: a line for the experimenter's terminal besides a message
  // on the console (or none), empty for none. `kind` and `detail` say how
  // the run ended in its session record; an empty detail there is the
  // diagnostic, or else the message, made one line.
  RunAborted(Where where, std::string message, std::string diagnostic = "",
             EndingKind kind = EndingKind::error, std::string detail = "")
      : std::runtime_error(std::move(message)),
        where_(where),
        diagnostic_(std::move(diagnostic)),
        kind_(kind),
        detail_(std::move(detail)) {}
  Where where() const { return where_; }
  const std::string& diagnostic() const { return diagnostic_; }
  EndingKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

 private:
  Where where_;
  std::string diagnostic_;
  EndingKind kind_;
  std::string detail_;
};

// The experimenter's keys ended the run: "@" at a response, or "0" as both its
// first and second key. The screen shows nothing; the one line on stderr says
// which key and where in the run, which whoever knows the place adds by
// throwing again with `place` ("block 1, trial 5 of 32").
class ExperimenterAbort : public RunAborted {
 public:
  explicit ExperimenterAbort(std::string key, std::string place = "")
      : RunAborted(Where::stderr_,
                   base::diagnostic("the run was ended by the experimenter's key \"" + key + "\"" +
                                    (place.empty() ? "" : " in " + place)),
                   "", EndingKind::experimenter_abort, key),
        key_(std::move(key)),
        place_(std::move(place)) {}
  const std::string& key() const { return key_; }
  const std::string& place() const { return place_; }

 private:
  std::string key_;
  std::string place_;
};

}  // namespace rsvp::experiment
