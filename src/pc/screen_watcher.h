// Watching the graphics screen as a participant does: which texts appear, in
// which colour, and when. The PC tells its watchers of every text drawn and
// every clearing of the graphics screen, then, once the change is on the
// screen, of the moment it became visible. A watcher sees what was shown, not
// why: it never learns what the experiment is doing.
#pragma once

#include <cstdint>
#include <string_view>

namespace rsvp::pc {

class ScreenWatcher {
 public:
  virtual ~ScreenWatcher() = default;
  // `text` was drawn with its top-left corner at (x, y) in `colour`; drawing a
  // text again in black (0) at the same place erases it.
  virtual void on_drawn(int x, int y, std::string_view text, int colour) = 0;
  // The graphics screen was cleared, entered or left: nothing drawn remains.
  virtual void on_cleared() = 0;
  // The changes told since the last call are on the screen from `ns`
  // nanoseconds after start_clock.
  virtual void on_visible(std::int64_t ns) = 0;
};

}  // namespace rsvp::pc
