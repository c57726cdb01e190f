// The timing log: one CSV row per timed interval of a run (the blank, the
// cross, the blank after it, each letter and gap, the delay before the
// response prompt, the pause after a block) with its measured start and end,
// the drawing time inside it and its overshoot beyond its upper bound. Rows
// are kept in memory while they are timed and written when nothing is timed
// (a key is awaited, a pause has ended) or when the run ends. Each interval
// is judged by clock::judge: one of N <= 0 ticks (a letter erased at once)
// from the end of its drawing, so that the window's real clock and the
// virtual one give it the same verdict.
//
// In a frame-locked run five columns follow: the interval's frames as
// scheduled and as shown, its onset's frame count and display timestamp, and
// how many frames late that onset came. An interval shown as frames is judged
// by its frames: inside when it was shown for exactly its frames, its
// overshoot the frames beyond them. The pause after a block, timed in ticks,
// leaves the five columns empty.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "base/output_watch.h"
#include "clock/clock.h"
#include "experiment/timing_label.h"

namespace rsvp::experiment {

// The names of the log's columns, as its header line writes them and
// timing_log_reader.h finds them.
namespace timing_column {
inline constexpr const char* block = "block";
inline constexpr const char* position = "position";
inline constexpr const char* phase = "phase";
inline constexpr const char* character = "character";
inline constexpr const char* nominal_ticks = "nominal_ticks";
inline constexpr const char* start_us = "start_us";
inline constexpr const char* end_us = "end_us";
inline constexpr const char* drawing_us = "drawing_us";
inline constexpr const char* overshoot_us = "overshoot_us";
inline constexpr const char* inside = "inside";
// A frame-locked log's, after those of every log.
inline constexpr const char* frames_nominal = "frames_nominal";
inline constexpr const char* frames_shown = "frames_shown";
inline constexpr const char* onset_msc = "onset_msc";
inline constexpr const char* onset_ust_us = "onset_ust_us";
inline constexpr const char* late_frames = "late_frames";
}  // namespace timing_column

// Every log's columns, in order, then a frame-locked log's.
inline constexpr const char* timing_columns[] = {
    timing_column::block,     timing_column::position,      timing_column::phase,
    timing_column::character, timing_column::nominal_ticks, timing_column::start_us,
    timing_column::end_us,    timing_column::drawing_us,    timing_column::overshoot_us,
    timing_column::inside};
inline constexpr const char* frame_locked_columns[] = {
    timing_column::frames_nominal, timing_column::frames_shown, timing_column::onset_msc,
    timing_column::onset_ust_us, timing_column::late_frames};

class TimingLog final : public clock::ClockListener {
 public:
  // Nanoseconds since an arbitrary origin on the clock that judges the waits.
  using Now = std::function<std::int64_t()>;

  // Writes to `out` (not owned), starting with the header line; with no
  // `out` it only counts (for the session record). Each interval is labelled
  // with what `label` says when its wait ends (frame-locked: at its onset).
  // `frame_period_ns`, when given, makes it the log of a frame-locked run.
  // The first write that fails goes to `report`; the run goes on.
  TimingLog(std::FILE* out, const TimingLabel& label, Now now,
            std::optional<double> frame_period_ns = {}, base::OutputWatch::Report report = {});

  void on_start_clock() override;
  void on_stop_clock() override { write_rows(); }
  void on_reset(std::int64_t tick) override;
  void on_wait_begin(std::int16_t n) override;
  void on_wait_end(std::int16_t n, std::int64_t tick) override;
  void on_idle() override { write_rows(); }
  void on_frame_submitted() override;
  void on_frame_onset(const clock::FrameOnset& onset) override;

  // Writes what is left and prints the run's one summary line on `summary`:
  // "rsvp: timing: N intervals timed, M outside their bounds by at most X µs".
  void finish(std::FILE* summary);

  // Of the rows written so far.
  int intervals() const { return intervals_; }
  int outside() const { return outside_; }
  std::int64_t largest_overshoot_ns() const { return largest_overshoot_ns_; }
  // How far the farthest interval outside its bounds lay beyond them, either way.
  std::int64_t farthest_outside_ns() const { return farthest_outside_ns_; }
  // Of the onsets seen so far (frame-locked).
  int onsets() const { return onsets_; }
  int misses() const { return misses_; }

 private:
  struct Row {
    TimingLabel label;
    std::int16_t n;
    std::int64_t start_ns, drawn_ns, end_ns;  // since start_clock
    bool framed = false;                      // shown as frames, the fields below set
    int frames_nominal = 0, frames_shown = 0, late_frames = 0;
    std::int64_t onset_msc = 0, onset_ust_ns = 0;  // ust since start_clock
  };

  void write_rows();
  void write_row(const Row& row);  // and counts it in the summary
  // A row's overshoot beyond its upper bound, how far outside its bounds it
  // lay either way, and whether it kept them (shown as frames: its frames).
  struct Judged {
    std::int64_t over_ns, outside_by_ns;
    bool inside;
  };
  Judged judge(const Row& row) const;

  std::FILE* out_;
  base::OutputWatch watch_;
  const TimingLabel& label_;
  Now now_;
  std::int64_t origin_ns_ = 0;
  std::int64_t start_ns_ = 0;
  std::int64_t drawn_ns_ = 0;
  std::optional<double> frame_period_ns_;
  std::optional<Row> open_frames_;  // the frame-locked interval whose end is not yet shown
  int onsets_ = 0;
  int misses_ = 0;
  std::vector<Row> rows_;
  int intervals_ = 0;
  int outside_ = 0;
  std::int64_t largest_overshoot_ns_ = 0;
  std::int64_t farthest_outside_ns_ = 0;
};

}  // namespace rsvp::experiment
