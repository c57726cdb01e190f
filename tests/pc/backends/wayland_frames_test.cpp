// The Wayland frame clock's frame counts: the compositor's refresh counter
// where it keeps one, else the refreshes counted by the presented times.
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/backends/wayland_present.h"

namespace {

TEST(WaylandFrames, CountsByTheCompositorsCounterElseByThePresentedTimes) {
  constexpr std::int64_t period = 16'666'667;
  const struct {
    const char* what;
    std::int64_t seq, ust_ns, last_msc, last_ust_ns;
    std::int64_t msc;
  } cases[] = {
      {"the compositor's counter, whatever the times", 5000, 9 * period, 4990, 0, 5000},
      {"no counter: the first frame is frame 0", 0, 123, -1, 0, 0},
      {"the next refresh", 0, 10 * period, 9, 9 * period, 10},
      {"a late repaint still one refresh", 0, 10 * period + period / 3, 9, 9 * period, 10},
      {"a refresh with nothing presented counts", 0, 11 * period, 9, 9 * period, 11},
      {"an early time is still a new frame", 0, 9 * period + period / 5, 9, 9 * period, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rsvp::pc::presented_frame_count(c.seq, c.ust_ns, c.last_msc, c.last_ust_ns, period),
              c.msc);
  }
}

}  // namespace
