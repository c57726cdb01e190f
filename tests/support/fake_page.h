// The page of the web build, for the browser backend's native tests: what
// page.js would hand over (keys, focus and layout changes, frame
// completions) queued by the test, and what the backend asked of the page
// recorded. A wait for input brings the test's next arrival, as the page's
// next event would; a wait with none left throws, so that a test never hangs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock/frame_clock.h"
#include "pc/backend.h"
#include "pc/backends/browser_page.h"
#include "pc/screen.h"

namespace rsvp::testing {

struct FakePage {
  // What the page holds for the backend to take.
  std::deque<pc::page::Key> keys;
  std::deque<bool> focus_changes;
  std::deque<pc::LayoutChange> layout_changes;
  std::deque<clock::FrameCompletion> completions;
  clock::FrameCompletion now;
  pc::page::Display display;
  std::optional<pc::Rect> marker_room;  // where the page puts its marker's square, if it has room
  // Each wait for input runs the next of these.
  std::deque<std::function<void(FakePage&)>> arrivals;

  // What the backend asked of the page.
  struct Draw {
    pc::Rect rect;
    bool staged;
    std::vector<std::uint8_t> rgba;
  };
  std::vector<Draw> draws;
  int markers_placed = 0;
  int yields = 0;
  int waits = 0;
};

// The page the calls of browser_page.h reach; fresh after reset_fake_page().
FakePage& fake_page();
void reset_fake_page();

}  // namespace rsvp::testing
