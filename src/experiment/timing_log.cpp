/*
 * Turns the clock's events into rows of a CSV log and a closing summary. A reset marks an
 * interval's start, the beginning of the wait marks the end of its drawing, and the end of the
 * wait stores the row in memory. Formatting and file output are left to write_rows, which also
 * feeds the totals that finish reports. on_start_clock has to come first, because the logged times
 * count from its origin.
 */
#include "experiment/timing_log.h"

#include <algorithm>
#include <utility>

#include "clock/wait_bounds.h"

namespace rsvp::experiment {

namespace {

// Room for far more than the rows between two key waits (a stream and the
// delay before its prompt), so that no row is ever allocated while timed.
constexpr std::size_t rows_reserved = 64;

double us(std::int64_t ns) {
  return static_cast<double>(ns) / 1000.0;
}

// How far outside its bounds an interval lay: beyond the upper bound, or at or
// below the lower one; 0 for an interval inside.
std::int64_t outside_by_ns(const clock::WaitBounds& b, std::int64_t duration_ns) {
  if (clock::inside(b, duration_ns)) {
    return 0;
  }
  // With bounds above 900 and at most 1000, a duration of 1200 gives 200 and one of 850 gives 50.
  return duration_ns > b.at_most_ns ? duration_ns - b.at_most_ns : b.above_ns - duration_ns;
}

}  // namespace

TimingLog::TimingLog(std::FILE* out, const TimingLabel& label, Now now)
    : out_(out), label_(label), now_(std::move(now)) {
  rows_.reserve(rows_reserved);
  // The column order must match the fprintf in write_row.
  std::fputs(
      "block,position,phase,character,nominal_ticks,start_us,end_us,drawing_us,overshoot_us,"
      "inside\n",
      out_);
  std::fflush(out_);
}

void TimingLog::on_start_clock() {
  origin_ns_ = now_();
}

void TimingLog::on_reset(std::int64_t) {
  start_ns_ = now_() - origin_ns_;
  // Until a wait begins the drawing time counts as zero, so no value is left over from the
  // previous interval.
  drawn_ns_ = start_ns_;
}

void TimingLog::on_wait_begin(std::int16_t) {
  drawn_ns_ = now_() - origin_ns_;
}

void TimingLog::on_wait_end(std::int16_t n, std::int64_t) {
  // The label is read now, not at the reset, so it must still describe this interval. A reset that
  // no finished wait follows leaves no row.
  rows_.push_back({label_, n, start_ns_, drawn_ns_, now_() - origin_ns_});
}

void TimingLog::write_row(const Row& r) {
  // The field stays empty for no_position. Position 0 is a real trial and is printed, whereas
  // character 0 means none and is left empty below.
  char position[16] = "";
  if (r.label.position == TimingLabel::demo_position) {
    std::snprintf(position, sizeof position, "demo");
  } else if (r.label.position >= 0) {
    std::snprintf(position, sizeof position, "%d", r.label.position);
  }
  char character[8] = "";
  if (r.label.character != 0) {
    std::snprintf(character, sizeof character, "%d", r.label.character);
  }
  const clock::WaitBounds bounds = clock::bounds_of(r.n);
  const std::int64_t duration = r.end_ns - r.start_ns;
  const std::int64_t over = clock::overshoot_ns(bounds, duration);
  const bool inside = clock::inside(bounds, duration);
  ++intervals_;
  outside_ += inside ? 0 : 1;
  largest_overshoot_ns_ = std::max(largest_overshoot_ns_, over);
  farthest_outside_ns_ = std::max(farthest_outside_ns_, outside_by_ns(bounds, duration));
  std::fprintf(out_, "%d,%s,%s,%s,%d,%.3f,%.3f,%.3f,%.3f,%d\n", r.label.block, position,
               r.label.phase, character, r.n, us(r.start_ns), us(r.end_ns),
               us(r.drawn_ns - r.start_ns), us(over), inside ? 1 : 0);
}

void TimingLog::write_rows() {
  for (const Row& r : rows_) {
    write_row(r);
  }
  // Clearing a vector keeps its capacity, so the room reserved in the constructor serves the next
  // batch too.
  rows_.clear();
  std::fflush(out_);
}

void TimingLog::finish(std::FILE* summary) {
  // Pending rows go out first, so that the totals include them and the error check also sees a
  // failed flush.
  write_rows();
  const bool failed = std::ferror(out_) != 0;
  char how_far[48] = "";
  if (outside_ > 0) {
    const double far_us = us(farthest_outside_ns_);
    // Distances under 0.1 get three decimals: 40 ns prints as 0.040, where one decimal would show
    // 0.0.
    std::snprintf(how_far, sizeof how_far, " by at most %.*f \u00b5s", far_us >= 0.1 ? 1 : 3,
                  far_us);
  }
  std::fprintf(summary, "rsvp: timing: %d intervals timed, %d outside their bounds%s%s\n",
               intervals_, outside_, how_far, failed ? " (writing the timing log failed)" : "");
}

}  // namespace rsvp::experiment
