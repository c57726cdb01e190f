// Reading a timing log back: the reader of what timing_log.h writes. The
// columns are found by the names of the header line (timing_log.h names
// them), so a log with more columns still reads. A row is refused where it
// holds what the writer never writes: a cell more or fewer than the header
// names, a text or an empty cell where the writer writes a number, a block
// or a position that is not a whole number, a frame-locked row with some of
// its five frame cells empty and others not.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include "base/result.h"

namespace rsvp::experiment {

// One row: one timed interval.
struct TimingLogRow {
  int block = 0;
  int position = -1;  // -1: not a trial (a demonstration trial or a pause)
  std::string phase;
  double nominal_ticks = 0;
  double start_us = 0, end_us = 0;
  double overshoot_us = 0;
  bool inside = true;
  // A frame-locked log's columns, empty for an interval timed in ticks.
  std::optional<double> frames_nominal, frames_shown, onset_msc, onset_ust_us, late_frames;
};

struct TimingLogRows {
  bool frame_locked = false;  // the header has the frame-locked columns
  std::vector<TimingLogRow> rows;
};

// The rows of the log `text`, or why it is not a timing log ("empty",
// "no column NAME", "line N is not a row of a timing log").
base::Result<TimingLogRows> parse_timing_log_rows(const std::string& text);

}  // namespace rsvp::experiment
