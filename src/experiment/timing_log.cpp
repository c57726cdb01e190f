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

}  // namespace

TimingLog::TimingLog(std::FILE* out, const TimingLabel& label, Now now)
    : out_(out), label_(label), now_(std::move(now)) {
  rows_.reserve(rows_reserved);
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
  drawn_ns_ = start_ns_;
}

void TimingLog::on_wait_begin(std::int16_t) {
  drawn_ns_ = now_() - origin_ns_;
}

void TimingLog::on_wait_end(std::int16_t n, std::int64_t) {
  rows_.push_back({label_, n, start_ns_, drawn_ns_, now_() - origin_ns_});
}

void TimingLog::write_row(const Row& r) {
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
  std::fprintf(out_, "%d,%s,%s,%s,%d,%.3f,%.3f,%.3f,%.3f,%d\n", r.label.block, position,
               r.label.phase, character, r.n, us(r.start_ns), us(r.end_ns),
               us(r.drawn_ns - r.start_ns), us(over), inside ? 1 : 0);
}

void TimingLog::write_rows() {
  for (const Row& r : rows_) {
    write_row(r);
  }
  rows_.clear();
  std::fflush(out_);
}

void TimingLog::finish(std::FILE* summary) {
  write_rows();
  const bool failed = std::ferror(out_) != 0;
  std::fprintf(summary,
               "rsvp: timing: %d intervals timed, %d outside their bounds, largest overshoot "
               "%.3f us%s\n",
               intervals_, outside_, us(largest_overshoot_ns_),
               failed ? " (writing the timing log failed)" : "");
}

}  // namespace rsvp::experiment
