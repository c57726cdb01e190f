// A session gathered from its result file and what lies beside it, and the
// tidy tables made of sessions: trials.csv (one row per result line),
// blocks.csv (one row per counter line) and sessions.csv (one row per file).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock/tick_source.h"
#include "experiment/layout.h"
#include "experiment/records/result_reader.h"
#include "tools/report/session_sources.h"
#include "tools/report/table.h"
#include "tools/report/timing_summary.h"

namespace rsvp::tools::report {

// The report reads result files with the records' reader and counts the run's
// blocks and ticks as the run does.
using clock::tick_ms;
using experiment::BlockRecord;
using experiment::is_practice;
using experiment::read_result_file;
using experiment::ReadOutcome;
using experiment::ReadProblem;
using experiment::ResultSession;
using experiment::text_of_name;
using experiment::TrialRecord;

struct Session {
  ResultSession result;
  std::optional<RecordSummary> record;
  std::optional<TrialCodes> codes;
  std::optional<TimingSummary> timing;
};

// Reads the record, the trial list's codes and the timing log beside the
// session's result file; what cannot be used is said in `warnings`.
Session gather_session(ResultSession result, std::vector<std::string>& warnings);

// The trial's code from the trial list, when known.
std::optional<char> code_of(const Session& s, const TrialRecord& t);
// From the code when known; for "C" and "R" trials the staircase; for "F"
// trials on the two-target staircase 2; for the other "F" trials the number
// of targets in the stream when it is 2 or 3; else 0 (unknown).
int num_targets(const Session& s, const TrialRecord& t);
// The stream's targets in order: every character that is not a lower-case letter.
std::string targets_of(const std::string& stream);
// The bytes as UTF-8, each byte read as its code page 437 character.
std::string as_utf8(const std::string& bytes);

// "complete", or how and where the session ended ("ended early ...").
std::string ending_text(const Session& s);
// The result file's trials of which the timing log lacks the whole stream
// (its seven letter rows): 0 for a whole log, more for one that was cut
// short; nothing without a log.
std::optional<int> trials_missing_from_timing_log(const Session& s);

// The timing verdict of the record, else of the timing log, else "".
std::string timing_text(const Session& s);
std::optional<TimingVerdict> timing_verdict(const Session& s);

// Columns of trials.csv; `with_session` false drops the first one (BIDS).
Table trials_table(const std::vector<Session>& sessions, bool with_session = true);
Table blocks_table(const std::vector<Session>& sessions);
Table sessions_table(const std::vector<Session>& sessions);

}  // namespace rsvp::tools::report
