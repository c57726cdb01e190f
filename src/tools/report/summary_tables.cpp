// blocks.csv and sessions.csv.
#include <cstdio>

#include "tools/report/tidy.h"

namespace rsvp::tools::report {

namespace {

// A share correct with four decimals: 7 of 8 gives "0.8750". A kind with no trials gives an empty
// cell, which avoids a division by zero and stays distinct from "0.0000", where there were trials
// but none correct.
std::string ratio(int correct, int trials) {
  if (trials == 0) {
    return "";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(correct) / trials);
  return text;
}

// Trials of the block by condition ("C", "R") and staircase (2, 3), which for
// these two conditions is the number of targets.
struct KindCounts {
  int c2 = 0, c3 = 0, r2 = 0, r3 = 0;
};

// Goes through all the session's trials and picks those of the block by number, so a block's
// trials need not lie together.
KindCounts kinds_in_block(const ResultSession& r, int block) {
  KindCounts k;
  for (const TrialRecord& t : r.trials) {
    // "F" trials belong to none of the four kinds, so the four counts can add up to less than the
    // block has trials.
    if (t.block != block || t.condition == 'F') {
      continue;
    }
    // The reference picks one of the four counters, so one increment serves them all: condition C
    // on staircase 2 raises c2, R on staircase 3 raises r3.
    int& n =
        t.condition == 'C' ? (t.staircase == 2 ? k.c2 : k.c3) : (t.staircase == 2 ? k.r2 : k.r3);
    ++n;
  }
  return k;
}

// The cells match the columns of blocks_table by position alone, so both must change together. The
// correct counts come from the block's counter line, while the trials they are divided by are
// counted from the trial lines.
std::vector<std::string> block_row(const Session& s, const BlockRecord& b) {
  const KindCounts n = kinds_in_block(s.result, b.block);
  return {s.result.name,
          std::to_string(b.block),
          is_practice(b.block) ? "true" : "false",
          std::to_string(b.trials),
          std::to_string(b.c2),
          std::to_string(b.c3),
          std::to_string(b.r2),
          std::to_string(b.r3),
          std::to_string(n.c2),
          std::to_string(n.c3),
          std::to_string(n.r2),
          std::to_string(n.r3),
          ratio(b.c2, n.c2),
          ratio(b.c3, n.c3),
          ratio(b.r2, n.r2),
          ratio(b.r3, n.r3),
          std::to_string(b.lett2_after_ticks),
          std::to_string(b.lett3_after_ticks)};
}

std::string optional_count(const std::optional<long long>& v) {
  return v ? std::to_string(*v) : std::string();
}

std::vector<std::string> session_row(const Session& s) {
  const ResultSession& r = s.result;
  const auto verdict = timing_verdict(s);
  std::string overshoot;
  if (verdict) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", verdict->largest_overshoot_us);
    overshoot = text;
  }
  const bool any = !r.trials.empty();
  const auto missing = trials_missing_from_timing_log(s);
  return {r.name,
          text_of_name(r.path),
          std::to_string(r.lines),
          std::to_string(r.trials.size()),
          std::to_string(r.blocks.size()),
          r.complete ? "true" : "false",
          ending_text(s),
          s.record ? text_of_name(s.record->said.trial_list.path) : "",
          s.record ? s.record->said.trial_list.sha256 : "",
          s.record ? s.record->said.started_utc : "",
          any ? std::to_string(r.trials.back().lett2_after_ticks)
              : std::to_string(experiment::first_letter_ticks),
          any ? std::to_string(r.trials.back().lett3_after_ticks)
              : std::to_string(experiment::first_letter_ticks),
          verdict ? std::to_string(verdict->intervals) : "",
          verdict ? std::to_string(verdict->outside_bounds) : "",
          overshoot,
          verdict ? optional_count(verdict->frames_missed) : "",
          s.timing ? text_of_name(s.timing->path) : "",
          missing ? std::to_string(*missing) : ""};
}

}  // namespace

Table blocks_table(const std::vector<Session>& sessions) {
  Table t{{"session", "block", "practice", "trials", "c2", "c3", "r2", "r3", "c2_trials",
           "c3_trials", "r2_trials", "r3_trials", "c2_accuracy", "c3_accuracy", "r2_accuracy",
           "r3_accuracy", "lett2_time_ticks", "lett3_time_ticks"},
          {}};
  for (const Session& s : sessions) {
    for (const BlockRecord& b : s.result.blocks) {
      t.rows.push_back(block_row(s, b));
    }
  }
  return t;
}

Table sessions_table(const std::vector<Session>& sessions) {
  Table t{{"session", "file", "lines", "trials", "blocks", "complete", "ending", "trial_list",
           "trial_list_sha256", "started_utc", "lett2_time_ticks", "lett3_time_ticks",
           "timing_intervals", "timing_outside_bounds", "timing_largest_overshoot_us",
           "frames_missed", "timing_log", "timing_log_missing_trials"},
          {}};
  for (const Session& s : sessions) {
    t.rows.push_back(session_row(s));
  }
  return t;
}

}  // namespace rsvp::tools::report
