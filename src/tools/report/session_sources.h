// What lies beside a result file and tells more about its session: the
// session record (RESULTS.session.json) and the trial list it names (used
// only while its SHA-256 still matches the record); the timing log is
// timing_summary.h's. Each is optional; whatever is missing or unreadable
// leaves its part of the report empty and, when it was there but could not
// be used, adds a warning.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "base/result.h"
#include "experiment/records/session_record_reader.h"

namespace rsvp::tools::report {

struct TimingVerdict {
  long long intervals = 0;
  long long outside_bounds = 0;
  double largest_overshoot_us = 0;
  std::optional<long long> frames_missed;  // frame-locked runs
  using TrialDisplay = experiment::AffectedTrial;
  // Whether the record is of a run shown in a page, whose tab it watches
  // (its trials' `hidden` has a meaning).
  bool tab_watched = false;
  // The trials the record lists as affected, by (block, position); nothing
  // when the record keeps no such list.
  std::optional<std::map<std::pair<int, int>, TrialDisplay>> trials_affected;
};

struct RecordSummary {
  std::string path;
  experiment::RecordedSession said;     // what the record says
  std::optional<TimingVerdict> timing;  // none when the record has no timing
};

// RESULTS.session.json beside the file the data of `result_path` went into
// (where its links end, as a run writes it): nothing when there is none; a
// warning and nothing when the record's reader refuses it.
std::optional<RecordSummary> read_session_record(const std::string& result_path,
                                                 std::vector<std::string>& warnings);

// Trial-type codes by block and line index, from the trial list the record
// names, read as a run reads it. Nothing (and a warning saying why) when the
// record names no list, the list is gone or its hash differs.
using TrialCodes = std::map<std::pair<int, int>, char>;  // (block, line index) -> code
// Where the list the record names is read: its path as given when that is
// absolute or there, else beside the record.
std::string trial_list_location(const RecordSummary& record);
std::optional<TrialCodes> read_trial_codes(const RecordSummary& record,
                                           std::vector<std::string>& warnings);

}  // namespace rsvp::tools::report
