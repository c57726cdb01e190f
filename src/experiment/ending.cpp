#include "experiment/ending.h"
#include "base/diagnostic.h"

#include <algorithm>
#include <string_view>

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

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// A line feed or a tab between two words keeps them apart: it becomes one
// space, unless a space is already before it.
void append_space(std::string& text) {
  if (!text.empty() && text.back() != ' ') {
    text += ' ';
  }
}

}  // namespace

std::string detail_of(const std::string& message) {
  std::string text;
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\t') {
      append_space(text);
    } else if (byte >= ' ' && byte != 0x7f) {
      text += c;
    }
  }
  const auto first = std::min(text.find_first_not_of(' '), text.size());
  return trimmed(
      std::string(base::without_diagnostic_prefix(std::string_view(text).substr(first))));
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
