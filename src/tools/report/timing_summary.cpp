// A timing log summarised: its rows per trial, each letter's onset against
// its schedule, and the log's own verdict on its intervals.
//
// A letter's onset error is its onset minus the onset of the letter before it
// (for the first letter, of the blank after the cross) plus the nominal
// durations in between. In a frame-locked log the onset is the display's
// timestamp (onset_ust_us) and a nominal duration is frames_nominal frame
// periods, the period fitted over the whole log; otherwise the onset is the
// interval's start (start_us) and a nominal duration is nominal_ticks ticks
// (none for a wait of zero ticks or fewer, which ends at once).
#include "tools/report/timing_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "base/files.h"
#include "base/outputs.h"
#include "clock/tick_source.h"
#include "experiment/records/timing_log_reader.h"

namespace rsvp::tools::report {

namespace {

using Row = experiment::TimingLogRow;

// The frame period in microseconds: the least-squares slope of the display's
// timestamps on its frame counts; nothing when fewer than two frames differ.
std::optional<double> fitted_period_us(const std::vector<Row>& rows) {
  double n = 0, mx = 0, my = 0;
  for (const Row& r : rows) {
    if (r.onset_msc && r.onset_ust_us) {
      n += 1;
      mx += *r.onset_msc;
      my += *r.onset_ust_us;
    }
  }
  if (n < 2) {
    return std::nullopt;
  }
  mx /= n;
  my /= n;
  double sxy = 0, sxx = 0;
  for (const Row& r : rows) {
    if (r.onset_msc && r.onset_ust_us) {
      sxy += (*r.onset_msc - mx) * (*r.onset_ust_us - my);
      sxx += (*r.onset_msc - mx) * (*r.onset_msc - mx);
    }
  }
  return sxx > 0 ? std::optional<double>(sxy / sxx) : std::nullopt;
}

struct Schedule {
  std::optional<double> period_us;  // frame-locked

  std::optional<double> onset(const Row& r) const {
    return period_us ? r.onset_ust_us : std::optional<double>(r.start_us);
  }
  std::optional<double> nominal_us(const Row& r) const {
    if (period_us) {
      return r.frames_nominal ? std::optional<double>(*r.frames_nominal * *period_us)
                              : std::nullopt;
    }
    // A wait of zero ticks or fewer ends at once.
    return std::max(0.0, r.nominal_ticks) * clock::tick_ms * 1000.0;
  }
};

// Walks one trial's rows in order, from the blank after the cross on.
void time_trial(const std::vector<const Row*>& rows, const Schedule& s, TrialTiming& t) {
  std::optional<double> due;  // when the next letter is due
  for (const Row* r : rows) {
    const auto onset = s.onset(*r);
    const auto nominal = s.nominal_us(*r);
    if (r->phase == "letter") {
      ++t.letter_rows;
      if (due && onset) {
        t.letter_onset_error_us.push_back(*onset - *due);
      }
      if (r->frames_shown) {
        t.frames_shown = t.frames_shown.value_or(0) + static_cast<int>(*r->frames_shown);
      }
    }
    if (r->phase == "letter" || r->phase == "blank_after_cross") {
      due = onset && nominal ? std::optional<double>(*onset + *nominal) : std::nullopt;
    } else if (r->phase == "gap" && due) {
      due = nominal ? std::optional<double>(*due + *nominal) : std::nullopt;
    }
  }
}

void summarise(const std::vector<Row>& rows, TimingSummary& log) {
  std::map<std::pair<int, int>, std::vector<const Row*>> by_trial;
  for (const Row& r : rows) {
    ++log.verdict.intervals;
    log.verdict.outside_bounds += r.inside ? 0 : 1;
    log.verdict.largest_overshoot_us = std::max(log.verdict.largest_overshoot_us, r.overshoot_us);
    if (log.frame_locked) {  // an onset shown after its frame is a miss
      log.verdict.frames_missed =
          log.verdict.frames_missed.value_or(0) + (r.late_frames.value_or(0) > 0 ? 1 : 0);
    }
    if (r.position >= 0) {
      by_trial[{r.block, r.position}].push_back(&r);
    }
  }
  Schedule schedule{log.frame_locked ? fitted_period_us(rows) : std::nullopt};
  for (const auto& [key, trial_rows] : by_trial) {
    time_trial(trial_rows, schedule, log.trials[key]);
  }
}

}  // namespace

std::optional<double> TrialTiming::largest_onset_error_us() const {
  std::optional<double> largest;
  for (const double e : letter_onset_error_us) {
    if (!largest || std::fabs(e) > std::fabs(*largest)) {
      largest = e;
    }
  }
  return largest;
}

base::Result<TimingSummary> parse_timing_log(const std::string& text, const std::string& path) {
  const auto read = experiment::parse_timing_log_rows(text);
  if (!read) {
    return base::Failure{read.reason()};
  }
  TimingSummary log;
  log.path = path;
  log.frame_locked = read->frame_locked;
  summarise(read->rows, log);
  return log;
}

std::optional<TimingSummary> read_timing_log(const std::string& result_path,
                                             const RecordSummary* record,
                                             std::vector<std::string>& warnings) {
  std::string path = result_path + ".timing.csv";
  std::error_code ec;
  if (record != nullptr && !record->said.options.timing_log.empty()) {
    path = record->said.options.timing_log;
  } else if (!std::filesystem::is_regular_file(path, ec)) {
    path = base::where_links_end(result_path) + ".timing.csv";
  }
  if (!std::filesystem::is_regular_file(path, ec)) {
    return std::nullopt;
  }
  auto log = parse_timing_log(base::read_whole(path).text.value_or(""), path);
  if (!log) {
    warnings.push_back(path + ": not used as a timing log: " + log.reason());
    return std::nullopt;
  }
  return std::move(*log);
}

}  // namespace rsvp::tools::report
