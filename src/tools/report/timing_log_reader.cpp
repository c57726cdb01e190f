// Reading a timing log back: its rows per trial, each letter's onset against
// its schedule, and the log's own verdict on its intervals.
//
// A letter's onset error is its onset minus the onset of the letter before it
// (for the first letter, of the blank after the cross) plus the nominal
// durations in between. In a frame-locked log the onset is the display's
// timestamp (onset_ust_us) and a nominal duration is frames_nominal frame
// periods, the period fitted over the whole log; otherwise the onset is the
// interval's start (start_us) and a nominal duration is nominal_ticks ticks
// (none for a wait of zero ticks or fewer, which ends at once).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/outputs.h"
#include "clock/tick_source.h"
#include "tools/report/session_sources.h"

namespace rsvp::report {

namespace {

struct Row {
  int block = 0;
  int position = -1;  // -1: not a trial (a demonstration trial or a pause)
  std::string phase;
  double nominal_ticks = 0;
  double start_us = 0;
  double overshoot_us = 0;
  bool inside = true;
  std::optional<double> frames_nominal, frames_shown, onset_msc, onset_ust_us, late_frames;
};

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, separator)) {
    cells.push_back(cell);
  }
  if (!line.empty() && line.back() == separator) {
    cells.emplace_back();
  }
  return cells;
}

std::optional<double> number(const std::string& cell) {
  if (cell.empty()) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double v = std::strtod(cell.c_str(), &end);
  if (end != cell.c_str() + cell.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

class Columns {
 public:
  explicit Columns(const std::vector<std::string>& header) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      index_[header[i]] = i;
    }
  }
  bool has(const char* name) const { return index_.count(name) > 0; }
  const std::string& cell(const std::vector<std::string>& row, const char* name) const {
    static const std::string none;
    const auto it = index_.find(name);
    return it != index_.end() && it->second < row.size() ? row[it->second] : none;
  }

 private:
  std::map<std::string, std::size_t> index_;
};

constexpr const char* required_columns[] = {"block",    "position", "phase",  "nominal_ticks",
                                            "start_us", "end_us",   "inside", "overshoot_us"};

// Empty when the row is one of a timing log, else nothing.
std::optional<Row> parse_row(const Columns& c, const std::vector<std::string>& cells) {
  Row r;
  const auto block = number(c.cell(cells, "block"));
  const auto nominal = number(c.cell(cells, "nominal_ticks"));
  const auto start = number(c.cell(cells, "start_us"));
  const auto over = number(c.cell(cells, "overshoot_us"));
  const std::string& inside = c.cell(cells, "inside");
  if (!block || !nominal || !start || !over || (inside != "0" && inside != "1")) {
    return std::nullopt;
  }
  r.block = static_cast<int>(*block);
  if (const auto p = number(c.cell(cells, "position"))) {
    r.position = static_cast<int>(*p);
  }
  r.phase = c.cell(cells, "phase");
  r.nominal_ticks = *nominal;
  r.start_us = *start;
  r.overshoot_us = *over;
  r.inside = inside == "1";
  r.frames_nominal = number(c.cell(cells, "frames_nominal"));
  r.frames_shown = number(c.cell(cells, "frames_shown"));
  r.onset_msc = number(c.cell(cells, "onset_msc"));
  r.onset_ust_us = number(c.cell(cells, "onset_ust_us"));
  r.late_frames = number(c.cell(cells, "late_frames"));
  return r;
}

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

void summarise(const std::vector<Row>& rows, TimingLog& log) {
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

std::optional<TimingLog> parse_timing_log(const std::string& text, const std::string& path,
                                          std::string& why_not) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) {
    why_not = "empty";
    return std::nullopt;
  }
  const Columns columns(split(line, ','));
  for (const char* name : required_columns) {
    if (!columns.has(name)) {
      why_not = std::string("no column ") + name;
      return std::nullopt;
    }
  }
  TimingLog log;
  log.path = path;
  log.frame_locked = columns.has("onset_ust_us");
  std::vector<Row> rows;
  for (int n = 2; std::getline(in, line); ++n) {
    const auto row = parse_row(columns, split(line, ','));
    if (!row) {
      why_not = "line " + std::to_string(n) + " is not a row of a timing log";
      return std::nullopt;
    }
    rows.push_back(*row);
  }
  summarise(rows, log);
  return log;
}

std::optional<TimingLog> read_timing_log(const std::string& result_path,
                                         const SessionRecord* record,
                                         std::vector<std::string>& warnings) {
  std::string path = result_path + ".timing.csv";
  std::error_code ec;
  if (record != nullptr && !record->timing_log_path.empty()) {
    path = record->timing_log_path;
  } else if (!std::filesystem::is_regular_file(path, ec)) {
    path = base::where_links_end(result_path) + ".timing.csv";
  }
  if (!std::filesystem::is_regular_file(path, ec)) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string why_not;
  auto log = parse_timing_log(text.str(), path, why_not);
  if (!log) {
    warnings.push_back(path + ": not used as a timing log: " + why_not);
  }
  return log;
}

}  // namespace rsvp::report
