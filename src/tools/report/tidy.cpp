#include "tools/report/tidy.h"

#include <cmath>
#include <cstdio>

#include "base/utf8.h"
#include "experiment/trial_type.h"
#include "pc/cp437.h"
#include "tools/report/trial_columns.h"

namespace rsvp::tools::report {

namespace {

// The pointer leads into the session's own map, so it holds only while that session lives and its
// timing is left unchanged.
const TrialTiming* timing_of(const Session& s, const TrialRecord& t) {
  if (!s.timing) {
    return nullptr;
  }
  const auto it = s.timing->trials.find({t.block, t.position});
  return it == s.timing->trials.end() ? nullptr : &it->second;
}

}  // namespace

Session gather_session(ResultSession result, std::vector<std::string>& warnings) {
  Session s;
  s.result = std::move(result);
  s.record = read_session_record(s.result.path, warnings);
  if (s.record) {
    s.codes = read_trial_codes(*s.record, warnings);
    const auto& counted = s.record->said.ending.result_lines;
    if (counted && *counted != s.result.lines) {
      warnings.push_back(s.record->path + ": the record counts " + std::to_string(*counted) +
                         " result lines, the file has " + std::to_string(s.result.lines));
    }
  }
  s.timing = read_timing_log(s.result.path, s.record ? &*s.record : nullptr, warnings);
  if (const auto missing = trials_missing_from_timing_log(s); missing && *missing > 0) {
    const std::size_t trials = s.result.trials.size();
    warnings.push_back(s.timing->path + ": the timing log is short: it has the rows of " +
                       std::to_string(trials - static_cast<std::size_t>(*missing)) + " of the " +
                       std::to_string(trials) + " trials of " + s.result.path +
                       "; the others' timing is left empty");
  }
  return s;
}

std::optional<int> trials_missing_from_timing_log(const Session& s) {
  if (!s.timing) {
    return std::nullopt;
  }
  int missing = 0;
  for (const TrialRecord& t : s.result.trials) {
    const TrialTiming* timing = timing_of(s, t);
    // The condition covers the whole "or": a trial adds 1 when the log has no rows for it or fewer
    // than seven letter rows.
    missing += timing == nullptr || timing->letter_rows < 7 ? 1 : 0;
  }
  return missing;
}

std::optional<char> code_of(const Session& s, const TrialRecord& t) {
  if (!s.codes) {
    return std::nullopt;
  }
  const auto it = s.codes->find({t.block, t.line_index});
  return it == s.codes->end() ? std::nullopt : std::optional<char>(it->second);
}

// A code that is missing or does not decode falls through to the rules on condition and staircase.
// The result 0 becomes an empty cell in trial_row.
int num_targets(const Session& s, const TrialRecord& t) {
  if (const auto code = code_of(s, t)) {
    if (const auto type = experiment::decode_trial_type(*code)) {
      return type->num_targ;
    }
  }
  if (t.condition != 'F' || t.staircase == 2) {
    return t.staircase;
  }
  // Reached only by "F" trials off staircase 2, whose staircase does not settle the number: a
  // stream with two characters outside a to z gives 2, one with four gives 0.
  const std::size_t n = targets_of(t.stream).size();
  return n == 2 || n == 3 ? static_cast<int>(n) : 0;
}

std::string targets_of(const std::string& stream) {
  std::string targets;
  for (const char c : stream) {
    // Compared as a plain range, so the locale has no say and bytes above 0x7F count as targets.
    if (!(c >= 'a' && c <= 'z')) {
      targets += c;
    }
  }
  return targets;
}

std::string as_utf8(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    base::utf8::append(out, pc::cp437[static_cast<unsigned char>(c)]);
  }
  return out;
}

std::string ending_text(const Session& s) {
  const ResultSession& r = s.result;
  const std::string kind = s.record ? s.record->said.ending.kind : "";
  const std::string detail = s.record ? s.record->said.ending.detail : "";
  std::string how;
  if (kind == "running") {
    how = "its record still says running: the run was cut off";
  } else if (!kind.empty() && kind != "complete") {
    how = kind + (detail.empty() ? "" : " (" + detail + ")");
  }
  if (r.complete && kind == "running") {
    // Every line is there: the record's last write is what failed.
    return "complete; its record still says running: its last write failed";
  }
  if (r.complete) {
    return how.empty() ? "complete" : "complete; the record says " + how;
  }
  std::string where = "ended early after " + std::to_string(r.trials.size()) + " trials";
  if (!r.trials.empty()) {
    const TrialRecord& last = r.trials.back();
    const bool block_done = !r.blocks.empty() && r.blocks.back().block == last.block;
    where += block_done ? " (block " + std::to_string(last.block) + " finished)"
                        : " (in block " + std::to_string(last.block) + ", after position " +
                              std::to_string(last.position) + ")";
  }
  return how.empty() ? where : where + ": " + how;
}

// The record's verdict wins even when a log was read, so the log's own count serves only where the
// record has none.
std::optional<TimingVerdict> timing_verdict(const Session& s) {
  if (s.record && s.record->timing) {
    return s.record->timing;
  }
  if (s.timing) {
    return s.timing->verdict;
  }
  return std::nullopt;
}

std::string timing_text(const Session& s) {
  const auto v = timing_verdict(s);
  if (!v) {
    return "";
  }
  // Only the intervals outside their bounds decide the opening words; missed frames are added as a
  // count when known.
  std::string text = v->outside_bounds == 0 ? "timing held: " : "timing not held: ";
  text += std::to_string(v->intervals) + " intervals, " + std::to_string(v->outside_bounds) +
          " outside their bounds, largest overshoot " + fixed(v->largest_overshoot_us, 1) +
          " \xc2\xb5s";
  if (v->frames_missed) {
    text += ", " + std::to_string(*v->frames_missed) + " frames missed";
  }
  return text;
}

Table trials_table(const std::vector<Session>& sessions, bool with_session) {
  Table t;
  for (const TrialColumn& c : trial_columns()) {
    t.columns.push_back(c.name);
  }
  for (const Session& s : sessions) {
    for (const TrialRecord& trial : s.result.trials) {
      std::vector<std::string> row;
      for (const TrialColumn& c : trial_columns()) {
        row.push_back(c.value(s, trial));
      }
      t.rows.push_back(std::move(row));
    }
  }
  if (!with_session) {
    t.columns.erase(t.columns.begin());
    for (auto& row : t.rows) {
      row.erase(row.begin());
    }
  }
  return t;
}

}  // namespace rsvp::tools::report
