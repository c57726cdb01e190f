// A display's frame clock: the display shows a new image only at the start of
// a frame (a refresh), counts its frames (the media stream counter, MSC) and
// stamps each with the moment it began. An implementation presents the image
// that the layer above has drawn so far at a chosen frame and reports, for
// each present, the frame that showed it, that frame's timestamp and how it
// was shown. Two implementations: the X11 Present extension for the window
// (in the window backend) and SimulatedFrameClock below for headless runs.
//
// Time base: every timestamp is in nanoseconds on the clock that judges the
// run's intervals (CLOCK_MONOTONIC_RAW for a real display; the virtual clock's
// time for the simulated one), so it can be set beside the program's own times.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace rsvp::clock {

// How a completed request reached the screen.
enum class PresentMode {
  flip,    // the image became the scan-out buffer
  copy,    // the image was copied to the screen at the frame's start
  skip,    // the image was never shown (a newer one replaced it)
  notify,  // nothing was shown: a frame's timestamp was asked for (notify_at)
};

const char* name_of(PresentMode mode);

// The report of one completed present or notify.
struct FrameCompletion {
  std::int64_t msc = 0;     // the frame at which it happened
  std::int64_t ust_ns = 0;  // that frame's timestamp
  PresentMode mode = PresentMode::notify;
};

// The oldest completion of `queue`, taken off it; nothing when it is empty:
// poll_completion of a clock that queues its completions as they come.
std::optional<FrameCompletion> take_oldest(std::deque<FrameCompletion>& queue);

class FrameClock {
 public:
  virtual ~FrameClock() = default;

  // Shows the image drawn so far from frame `target_msc`, or from the next
  // frame when `target_msc` has already begun (0 always means the next frame).
  // Its completion comes back through poll_completion. At most one present is
  // outstanding at a time: the next is made after this one has completed.
  virtual void present_at(std::int64_t target_msc) = 0;

  // Asks for the timestamp of frame `target_msc` (the next frame when it has
  // begun): a completion of mode notify, nothing shown. Any number may be
  // outstanding; they complete in the order of their frames.
  virtual void notify_at(std::int64_t target_msc) = 0;

  // The oldest completion not yet returned, or nothing when none has come.
  // Never blocks; the caller polls it.
  virtual std::optional<FrameCompletion> poll_completion() = 0;

  // The current frame count and its timestamp, as a notify for a frame that
  // has begun reports it. May wait for the display's answer, never a frame.
  virtual FrameCompletion current() = 0;

  // The tick of the run's tick source at which the oldest request still
  // outstanding will complete, when the frame clock knows it in advance (a
  // simulated display on the virtual clock), so that the wait for it can
  // jump there as a wait for ticks does; nothing otherwise.
  virtual std::optional<std::int64_t> due_tick() const { return std::nullopt; }
};

// A display with a perfectly steady frame clock on a given time base: frame k
// begins at exactly k periods after the time base's origin. A present or
// notify for frame M completes as soon as the time base reaches frame M's
// start, with M's exact timestamp. The time only moves when the caller's
// polls move it (the virtual clock) or by itself (a real clock).
class SimulatedFrameClock final : public FrameClock {
 public:
  using Now = std::function<std::int64_t()>;  // nanoseconds since the origin

  SimulatedFrameClock(Now now, std::int64_t period_ns);

  void present_at(std::int64_t target_msc) override;
  void notify_at(std::int64_t target_msc) override;
  std::optional<FrameCompletion> poll_completion() override;
  FrameCompletion current() override;

  std::int64_t period_ns() const { return period_ns_; }

  // Its time base is the virtual clock's (duration_of the ticks): due_tick()
  // then says the tick at which the oldest request completes. Without it the
  // waits for frames poll tick by tick (the same timeline, more slowly).
  void set_time_base_ticks(bool on) { time_base_ticks_ = on; }
  std::optional<std::int64_t> due_tick() const override;

  // Test faults. The display drops the frame of the next present: it is shown
  // one frame after the frame it would otherwise have been shown at.
  void drop_next_present() { drop_next_ = true; }

 private:
  struct Pending {
    std::int64_t msc;  // the frame it completes at
    PresentMode mode;
  };
  std::int64_t msc_now() const;
  void queue(std::int64_t target_msc, PresentMode mode);

  Now now_;
  std::int64_t period_ns_;
  bool drop_next_ = false;
  bool time_base_ticks_ = false;
  std::deque<Pending> pending_;
};

// One onset of a frame-locked interval: the present that began it, the frame
// it was aimed at and the frame that showed it.
struct FrameOnset {
  std::int64_t target_msc = 0;  // 0: the first onset of a chain, aimed at the next frame
  FrameCompletion shown;        // the frame that showed it
  int late_frames = 0;          // shown.msc - target_msc, 0 for the first onset of a chain
  bool missed = false;          // shown after its target frame, or not shown at all (skip)
  int frames_nominal = 0;       // the frames of the interval it begins; 0 when it ends the chain
  std::int16_t n_ticks = 0;     // that interval's length in ticks
};

// The period of a display measured at start: a least-squares fit of the
// frames' timestamps on their frame counts.
struct Refresh {
  double period_ns = 0;
  int frames = 0;              // the frame counts the fit spans (last - first)
  double residual_rms_ns = 0;  // how far the timestamps stray from the fitted line
  double hz() const { return 1e9 / period_ns; }
};

// Fits ust = a + period * msc to the samples (at least two distinct frames).
Refresh fit_refresh(const std::vector<FrameCompletion>& samples);

}  // namespace rsvp::clock
