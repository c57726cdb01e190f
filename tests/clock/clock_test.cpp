// The millisecond clock: tick arithmetic, the 16-bit counter, waits, and the
// time of day that stands still while the clock is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "clock/clock.h"
#include "clock/tick_source.h"

namespace {

using namespace std::chrono;
using rsvp::clock::Clock;
using rsvp::clock::duration_of;
using rsvp::clock::ticks_in;
using rsvp::clock::VirtualTickSource;

TEST(Ticks, ConvertWithThePeriodOf1192Over1193182Seconds) {
  // Tick period 999009.37 ns: 17 ticks 16.98 ms, 5000 ticks 4995.05 ms.
  EXPECT_EQ(duration_of(1), nanoseconds(999'009));
  // Dividing nanoseconds by 10'000 leaves hundredths of a millisecond: 16'983'159 ns becomes 1698,
  // that is 16.98 ms.
  EXPECT_EQ(duration_of(17).count() / 10'000, 1698);
  EXPECT_EQ(duration_of(5000).count() / 10'000, 499'504);
  EXPECT_EQ(ticks_in(duration_of(5000)), 4999);  // rounded-down duration: just short
  // 5000 ticks last 4'995'046'857.9 ns. The duration drops the fraction, so one nanosecond more is
  // needed to reach the tick.
  EXPECT_EQ(ticks_in(duration_of(5000) + nanoseconds(1)), 5000);
  EXPECT_EQ(ticks_in(seconds(1)), 1000);  // 1000.99 ticks per second
  // A year is 3.15e16 ns. Multiplying that directly by 1193182 would overflow 64 bits, so the
  // conversion has to avoid that product, and the result itself no longer fits 32 bits.
  EXPECT_EQ(ticks_in(hours(24 * 365)), 31'567'271'436LL);
  EXPECT_EQ(ticks_in(nanoseconds(-5)), 0);
}

// The counter is the ticks since reset() cut to 16 bits: 32768 reads as -32768, and after 65536
// ticks it is back at 0.
TEST(Counter, WrapsAsA16BitSignedNumber) {
  VirtualTickSource ticks;
  Clock clock(ticks, 0);
  clock.start_clock();
  clock.reset();
  ticks.advance(32767);
  EXPECT_EQ(clock.ms_counter(), 32767);
  ticks.advance(1);
  EXPECT_EQ(clock.ms_counter(), -32768);
  ticks.advance(32768);
  EXPECT_EQ(clock.ms_counter(), 0);
}

TEST(Waits, LastExactlyNTicksOnTheVirtualClockAndNoneForNAtMostZero) {
  VirtualTickSource ticks;
  Clock clock(ticks, 0);
  clock.start_clock();
  for (const std::int16_t n : {17, 500, 1000, 5000}) {
    const auto before = clock.ticks_since_start();
    // Nothing else advances the source here, so the wait itself has to move virtual time on, or it
    // would never end.
    clock.wait_ticks(n);
    EXPECT_EQ(clock.ticks_since_start() - before, n);
  }
  const auto before = clock.ticks_since_start();
  clock.wait_ticks(0);
  clock.wait_ticks(-10);
  EXPECT_EQ(clock.ticks_since_start(), before);
}

// A source whose tick advances once every `polls_per_tick` polls, like a real
// clock polled many times per tick.
class SlowTicks final : public rsvp::clock::TickSource {
 public:
  explicit SlowTicks(int polls_per_tick) : per_tick_(polls_per_tick) {}
  // Whole division holds the tick still between steps: at 50 polls per tick, polls 0 to 49 are
  // tick 0 and poll 50 begins tick 1. The divisor must not be zero.
  std::int64_t now() override { return polls_ / per_tick_; }
  void between_polls() override { ++polls_; }
  void restart() override { polls_ = 0; }

 private:
  int per_tick_;
  std::int64_t polls_ = 0;
};

TEST(Waits, PollHookRunsOncePerTickThatBeginsBeforeTheWaitEnds) {
  struct Case {
    int polls_per_tick;
    std::int16_t n;
    int hooks;
  };
  // A wait of n ticks sees n - 1 ticks begin before its end, as the n-th one ends it. So 3 ticks
  // give 2 hooks, 17 give 16, and 1 or fewer give none.
  for (const Case c : {Case{1, 3, 2}, Case{1, 1, 0}, Case{50, 17, 16}, Case{7, 1, 0}, Case{7, 0, 0},
                       Case{3, -4, 0}}) {
    SlowTicks ticks(c.polls_per_tick);
    Clock clock(ticks, 0);
    int hooks = 0;
    // No tick is negative, so the first hook cannot be taken for a repeat.
    std::int64_t hooked_tick = -1;
    clock.set_poll_hook([&] {
      ++hooks;
      EXPECT_NE(ticks.now(), hooked_tick) << "twice in one tick";
      hooked_tick = ticks.now();
    });
    clock.start_clock();
    ticks.between_polls();  // the reset falls inside a tick, not at its start
    clock.wait_ticks(c.n);
    EXPECT_EQ(hooks, c.hooks) << c.polls_per_tick << " polls per tick, n = " << c.n;
    // The wait counts from a zero set at its own start. At one poll per tick the extra poll above
    // had already made the tick 1, yet a wait of 3 leaves the counter at 3, not 4.
    EXPECT_EQ(clock.ms_counter(), std::max<std::int16_t>(c.n, 0));
  }
}

TEST(TimeOfDay, StandsStillWhileTheClockIsInstalled) {
  VirtualTickSource ticks;
  Clock fixed(ticks, 123456);
  fixed.start_clock();
  // About a minute of ticks passes, and the time of day must not show it until the clock is
  // stopped.
  ticks.advance(60'000);
  EXPECT_EQ(fixed.time_of_day(), 123456);
  fixed.stop_clock();
  EXPECT_GE(fixed.time_of_day(), 123456);

  rsvp::clock::SteadyTickSource steady;
  Clock real(steady);
  // Read before start_clock(), so the frozen time cannot lawfully be earlier than this.
  const std::time_t before = std::time(nullptr);
  real.start_clock();
  const std::time_t frozen = real.time_of_day();
  EXPECT_GE(frozen, before);
  EXPECT_EQ(real.time_of_day(), frozen);
}

TEST(Clock, StopClockKeepsTheCounter) {
  VirtualTickSource ticks;
  Clock clock(ticks, 0);
  clock.start_clock();
  clock.reset();
  ticks.advance(42);
  // The 42 ticks since the reset must stay readable after the clock is uninstalled.
  clock.stop_clock();
  EXPECT_FALSE(clock.installed());
  EXPECT_EQ(clock.ms_counter(), 42);
}

}  // namespace
