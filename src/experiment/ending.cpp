#include "experiment/ending.h"
#include "base/diagnostic.h"

#include "experiment/run_abort.h"
#include "pc/run_ended.h"

namespace rsvp::experiment {

const char* name_of(EndingKind kind) {
  switch (kind) {
    case EndingKind::running:
      return "running";
    case EndingKind::complete:
      return "complete";
    case EndingKind::experimenter_abort:
      return "experimenter_abort";
    case EndingKind::bad_trial_type:
      return "bad_trial_type";
    case EndingKind::trial_list_error:
      return "trial_list_error";
    case EndingKind::key_script_ended:
      return "key_script_ended";
    case EndingKind::signal:
      return "signal";
    case EndingKind::window_closed:
      return "window_closed";
    case EndingKind::write_failed:
      return "write_failed";
    case EndingKind::error:
      return "error";
  }
  return "error";
}

std::string detail_of(const std::string& message) {
  std::string text;
  for (const char c : message) {
    if (static_cast<unsigned char>(c) >= ' ') {
      text += c;
    }
  }
  text = std::string(base::without_diagnostic_prefix(text));
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

Ending ending_of(const RunAborted& e) {
  const std::string& line = e.diagnostic().empty() ? std::string(e.what()) : e.diagnostic();
  return {e.kind(), e.detail().empty() ? detail_of(line) : e.detail(), 1, 0};
}

Ending ending_of(const pc::RunEnded& e) {
  switch (e.reason()) {
    case pc::RunEnded::Reason::signal:
      return {EndingKind::signal, e.detail(), 1, 0};
    case pc::RunEnded::Reason::window_closed:
      return {EndingKind::window_closed, detail_of(e.what()), 1, 0};
    case pc::RunEnded::Reason::input_ended:
      return {EndingKind::key_script_ended, detail_of(e.what()), 1, 0};
    case pc::RunEnded::Reason::other:
      break;
  }
  return {EndingKind::error, detail_of(e.what()), 1, 0};
}

}  // namespace rsvp::experiment
