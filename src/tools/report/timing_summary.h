// What the timing log beside a result file says of its session: its rows
// per trial, each letter's onset against its schedule, and the log's own
// verdict on its intervals (the rows themselves are read by
// experiment/records/timing_log_reader.h).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "base/result.h"
#include "tools/report/session_sources.h"

namespace rsvp::tools::report {

// What the timing log says of one trial's stream.
struct TrialTiming {
  int letter_rows = 0;                        // 7 when the log has the whole stream
  std::optional<int> frames_shown;            // the seven letters' frames, frame-locked logs
  std::vector<double> letter_onset_error_us;  // one per letter whose schedule is known
  std::optional<double> largest_onset_error_us() const;  // the one of largest magnitude
};

struct TimingSummary {
  std::string path;
  bool frame_locked = false;
  std::map<std::pair<int, int>, TrialTiming> trials;  // (block, position)
  TimingVerdict verdict;
};

// The timing log named by the record's options.timing_log, or else
// RESULTS.timing.csv beside the result file as named (or beside the file its
// links end at). Nothing when neither exists; a
// warning and nothing when the file is not a timing log.
std::optional<TimingSummary> read_timing_log(const std::string& result_path,
                                             const RecordSummary* record,
                                             std::vector<std::string>& warnings);

// Parses the text of a timing log (exposed for tests).
base::Result<TimingSummary> parse_timing_log(const std::string& text, const std::string& path);

}  // namespace rsvp::tools::report
