#include "experiment/records/timing_log_reader.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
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

// A cell the writer writes with "%d": an integer, nothing after it.
std::optional<int> integer(const std::string& cell) {
  const auto v = number(cell);
  if (!v || *v != std::trunc(*v) || std::abs(*v) > 1e9) {
    return std::nullopt;
  }
  return static_cast<int>(*v);
}

// The position: a trial's number, "demo" for a demonstration trial or empty
// for an interval outside a trial (both -1); anything else is no position.
std::optional<int> position_of(const std::string& cell) {
  if (cell.empty() || cell == "demo") {
    return -1;
  }
  const auto p = integer(cell);
  return p && *p >= 0 ? p : std::nullopt;
}

constexpr std::optional<double> TimingLogRow::*frame_cells[] = {
    &TimingLogRow::frames_nominal, &TimingLogRow::frames_shown, &TimingLogRow::onset_msc,
    &TimingLogRow::onset_ust_us, &TimingLogRow::late_frames};
constexpr const char* frame_cell_columns[] = {column::frames_nominal, column::frames_shown,
                                              column::onset_msc, column::onset_ust_us,
                                              column::late_frames};

// A frame-locked row's five cells: all numbers (an interval timed in frames)
// or all empty (a wait timed in ticks), as the writer writes them.
bool read_frame_cells(const Columns& c, const std::vector<std::string>& cells, TimingLogRow& r) {
  int empty = 0;
  for (std::size_t i = 0; i < std::size(frame_cells); ++i) {
    const std::string& cell = c.cell(cells, frame_cell_columns[i]);
    r.*frame_cells[i] = number(cell);
    if (cell.empty()) {
      ++empty;
    } else if (!(r.*frame_cells[i])) {
      return false;
    }
  }
  return empty == 0 || empty == static_cast<int>(std::size(frame_cells));
}

// The row, when it is one of a timing log.
std::optional<TimingLogRow> parse_row(const Columns& c, const std::vector<std::string>& cells) {
  TimingLogRow r;
  const auto block = integer(c.cell(cells, column::block));
  const auto position = position_of(c.cell(cells, column::position));
  const auto nominal = number(c.cell(cells, column::nominal_ticks));
  const auto start = number(c.cell(cells, column::start_us));
  const auto end = number(c.cell(cells, column::end_us));
  const auto over = number(c.cell(cells, column::overshoot_us));
  const std::string& inside = c.cell(cells, column::inside);
  if (!block || !position || !nominal || !start || !end || !over ||
      (inside != "0" && inside != "1") || !read_frame_cells(c, cells, r)) {
    return std::nullopt;
  }
  r.block = *block;
  r.position = *position;
  r.phase = c.cell(cells, column::phase);
  r.nominal_ticks = *nominal;
  r.start_us = *start;
  r.end_us = *end;
  r.overshoot_us = *over;
  r.inside = inside == "1";
  return r;
}

}  // namespace

base::Result<TimingLogRows> parse_timing_log_rows(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) {
    return base::Failure{"empty"};
  }
  const std::vector<std::string> names = split(line, ',');
  const Columns columns(names);
  for (const char* name : required_columns) {
    if (!columns.has(name)) {
      return base::Failure{std::string("no column ") + name};
    }
  }
  TimingLogRows log;
  log.frame_locked = columns.has(column::onset_ust_us);
  for (int n = 2; std::getline(in, line); ++n) {
    const std::vector<std::string> cells = split(line, ',');
    const auto row =
        cells.size() == names.size() ? parse_row(columns, cells) : std::optional<TimingLogRow>();
    if (!row) {
      return base::Failure{"line " + std::to_string(n) + " is not a row of a timing log"};
    }
    log.rows.push_back(*row);
  }
  return log;
}

}  // namespace rsvp::experiment
