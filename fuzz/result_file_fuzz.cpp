// The report's reader of result files on arbitrary bytes. A file it takes must
// be exactly what the program writes for the trials and blocks it read (each
// line formatted again gives the file back, CR LF line ends aside), so that no
// field is misread and nothing is half-read; a file it refuses must be refused
// at a line whose lines before it are taken on their own.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "experiment/records/result_file.h"
#include "experiment/records/result_reader.h"

namespace {

using rsvp::experiment::ReadProblem;
using rsvp::experiment::ResultSession;

std::string formatted(const rsvp::experiment::TrialRecord& t) {
  return rsvp::experiment::format_result_line({t.block,
                                               t.position,
                                               t.line_index,
                                               {t.condition, t.staircase, t.staircase},
                                               t.stream.c_str(),
                                               t.response.c_str(),
                                               t.serial,
                                               t.scores,
                                               t.lett_time_ticks});
}

// The trials of each finished block, its counter line, then the trials of the
// block that did not finish.
std::string formatted_again(const ResultSession& s) {
  std::string text;
  std::size_t trial = 0;
  for (const auto& b : s.blocks) {
    for (; trial < s.trials.size() && s.trials[trial].block == b.block; ++trial) {
      text += formatted(s.trials[trial]);
    }
    rsvp::experiment::BlockCounts counts;
    counts.count_c2 = static_cast<std::int16_t>(b.c2);
    counts.count_c3 = static_cast<std::int16_t>(b.c3);
    counts.count_r2 = static_cast<std::int16_t>(b.r2);
    counts.count_r3 = static_cast<std::int16_t>(b.r3);
    text += rsvp::experiment::format_counter_line(counts);
  }
  for (; trial < s.trials.size(); ++trial) {
    text += formatted(s.trials[trial]);
  }
  return text;
}

std::string without_carriage_returns_before_line_ends(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out += text[i];
    }
  }
  return out;
}

// The first `lines` lines of `text`, each with its line end.
std::string first_lines(const std::string& text, int lines) {
  std::size_t end = 0;
  for (int i = 0; i < lines; ++i) {
    end = text.find('\n', end) + 1;
  }
  return text.substr(0, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto outcome = rsvp::experiment::parse_result_text(text, "fuzz.txt");
  if (const auto* s = std::get_if<ResultSession>(&outcome)) {
    if (formatted_again(*s) != without_carriage_returns_before_line_ends(text)) {
      std::abort();
    }
    return 0;
  }
  const auto& problem = std::get<ReadProblem>(outcome);
  if (problem.line < 1) {
    std::abort();
  }
  const auto before = rsvp::experiment::parse_result_text(first_lines(text, problem.line - 1), "p");
  if (!std::holds_alternative<ResultSession>(before)) {
    std::abort();
  }
  return 0;
}
