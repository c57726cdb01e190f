#include "experiment/records/timing_log_reader.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "experiment/records/timing_log.h"

namespace rsvp::experiment {

namespace {

namespace column = timing_column;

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

constexpr const char* required_columns[] = {
    column::block,    column::position, column::phase,  column::nominal_ticks,
    column::start_us, column::end_us,   column::inside, column::overshoot_us};

// The row, when it is one of a timing log.
std::optional<TimingLogRow> parse_row(const Columns& c, const std::vector<std::string>& cells) {
  TimingLogRow r;
  const auto block = number(c.cell(cells, column::block));
  const auto nominal = number(c.cell(cells, column::nominal_ticks));
  const auto start = number(c.cell(cells, column::start_us));
  const auto over = number(c.cell(cells, column::overshoot_us));
  const std::string& inside = c.cell(cells, column::inside);
  if (!block || !nominal || !start || !over || (inside != "0" && inside != "1")) {
    return std::nullopt;
  }
  r.block = static_cast<int>(*block);
  if (const auto p = number(c.cell(cells, column::position))) {
    r.position = static_cast<int>(*p);
  }
  r.phase = c.cell(cells, column::phase);
  r.nominal_ticks = *nominal;
  r.start_us = *start;
  r.end_us = number(c.cell(cells, column::end_us)).value_or(0);
  r.overshoot_us = *over;
  r.inside = inside == "1";
  r.frames_nominal = number(c.cell(cells, column::frames_nominal));
  r.frames_shown = number(c.cell(cells, column::frames_shown));
  r.onset_msc = number(c.cell(cells, column::onset_msc));
  r.onset_ust_us = number(c.cell(cells, column::onset_ust_us));
  r.late_frames = number(c.cell(cells, column::late_frames));
  return r;
}

}  // namespace

base::Result<TimingLogRows> parse_timing_log_rows(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) {
    return base::Failure{"empty"};
  }
  const Columns columns(split(line, ','));
  for (const char* name : required_columns) {
    if (!columns.has(name)) {
      return base::Failure{std::string("no column ") + name};
    }
  }
  TimingLogRows log;
  log.frame_locked = columns.has(column::onset_ust_us);
  for (int n = 2; std::getline(in, line); ++n) {
    const auto row = parse_row(columns, split(line, ','));
    if (!row) {
      return base::Failure{"line " + std::to_string(n) + " is not a row of a timing log"};
    }
    log.rows.push_back(*row);
  }
  return log;
}

}  // namespace rsvp::experiment
