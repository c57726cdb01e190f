// The frame clock of requestAnimationFrame: frame k is the page's k-th
// animation frame, counted by the callbacks' timestamps (a callback that
// comes a whole period late counts the frames it missed), each stamped with
// its callback's timestamp on performance.now()'s time base, the time base of
// the run's clock. A present at frame M puts the staged image on the canvas
// in the callback of frame M (or of the first frame after it), so a late
// callback is a late onset. A poll that finds no completion waits for the
// page's next frame (or key), so the callbacks come while a wait polls.
#pragma once

#include "clock/frame_clock.h"

namespace rsvp::pc {

class BrowserFrameClock final : public clock::FrameClock {
 public:
  void present_at(std::int64_t target_msc) override;
  void notify_at(std::int64_t target_msc) override;
  std::optional<clock::FrameCompletion> poll_completion() override;
  clock::FrameCompletion current() override;
};

}  // namespace rsvp::pc
