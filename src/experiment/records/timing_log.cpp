#include "experiment/records/timing_log.h"
#include "base/diagnostic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

TimingLog::TimingLog(std::FILE* out, const TimingLabel& label, Now now,
                     std::optional<double> frame_period_ns, base::OutputWatch::Report report)
    : out_(out),
      watch_(std::move(report)),
      label_(label),
      now_(std::move(now)),
      frame_period_ns_(frame_period_ns) {
  rows_.reserve(rows_reserved);
  if (out_ == nullptr) {
    return;
  }
  const char* separator = "";
  for (const char* name : timing_columns) {
    std::fprintf(out_, "%s%s", separator, name);
    separator = ",";
  }
  for (const char* name : frame_locked_columns) {
    if (frame_period_ns_) {
      std::fprintf(out_, ",%s", name);
    }
  }
  std::fputc('\n', out_);
  watch_.flush(out_);
}

void TimingLog::on_frame_submitted() {
  if (open_frames_) {
    open_frames_->drawn_ns = now_() - origin_ns_;
  }
}

// An onset ends the open interval (its frames shown are now known) and opens
// the next, unless it ends the chain.
void TimingLog::on_frame_onset(const clock::FrameOnset& onset) {
  const std::int64_t now = now_() - origin_ns_;
  ++onsets_;
  misses_ += onset.missed ? 1 : 0;
  if (open_frames_) {
    open_frames_->end_ns = now;
    open_frames_->frames_shown = static_cast<int>(onset.shown.msc - open_frames_->onset_msc);
    rows_.push_back(*open_frames_);
    open_frames_.reset();
  }
  if (onset.frames_nominal > 0) {
    Row r{label_, onset.n_ticks, now, now, now};
    r.framed = true;
    r.frames_nominal = onset.frames_nominal;
    r.late_frames = onset.late_frames;
    r.onset_msc = onset.shown.msc;
    r.onset_ust_ns = onset.shown.ust_ns - origin_ns_;
    open_frames_ = r;
  }
}

TimingLog::Judged TimingLog::judge(const Row& r) const {
  if (r.framed) {
    const int extra = r.frames_shown - r.frames_nominal;
    const std::int64_t by = std::llround(std::abs(extra) * *frame_period_ns_);
    return {extra > 0 ? by : 0, by, extra == 0};
  }
  const clock::IntervalVerdict v = clock::judge({r.n, r.start_ns, r.drawn_ns, r.end_ns});
  return {v.overshoot_ns, v.outside_by_ns, v.inside};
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
  const Judged j = judge(r);
  ++intervals_;
  outside_ += j.inside ? 0 : 1;
  largest_overshoot_ns_ = std::max(largest_overshoot_ns_, j.over_ns);
  farthest_outside_ns_ = std::max(farthest_outside_ns_, j.outside_by_ns);
  if (out_ == nullptr) {
    return;
  }
  std::fprintf(out_, "%d,%s,%s,%s,%d,%.3f,%.3f,%.3f,%.3f,%d", r.label.block, position,
               r.label.phase, character, r.n, us(r.start_ns), us(r.end_ns),
               us(r.drawn_ns - r.start_ns), us(j.over_ns), j.inside ? 1 : 0);
  if (!frame_period_ns_) {
    std::fputc('\n', out_);
  } else if (r.framed) {
    std::fprintf(out_, ",%d,%d,%lld,%.3f,%d\n", r.frames_nominal, r.frames_shown,
                 static_cast<long long>(r.onset_msc), us(r.onset_ust_ns), r.late_frames);
  } else {
    std::fputs(",,,,,\n", out_);
  }
}

void TimingLog::write_rows() {
  for (const Row& r : rows_) {
    write_row(r);
  }
  rows_.clear();
  if (out_ != nullptr) {
    watch_.flush(out_);
  }
}

void TimingLog::finish(std::FILE* summary) {
  write_rows();
  const bool failed = out_ != nullptr && std::ferror(out_) != 0;
  char how_far[48] = "";
  if (outside_ > 0) {
    const double far_us = us(farthest_outside_ns_);
    std::snprintf(how_far, sizeof how_far, " by at most %.*f \u00b5s", far_us >= 0.1 ? 1 : 3,
                  far_us);
  }
  char misses[80] = "";
  if (frame_period_ns_) {
    std::snprintf(misses, sizeof misses, ", %d frames missed of %d onsets", misses_, onsets_);
  }
  base::write_diagnostic(summary, "timing: %d intervals timed, %d outside their bounds%s%s%s\n",
                         intervals_, outside_, how_far, misses,
                         failed ? " (writing the timing log failed)" : "");
}

}  // namespace rsvp::experiment
