// Frame clocks: the quantisation of ticks to frames, the least-squares period,
// the refusal of unusable clocks, and the schedule of onsets on the simulated
// display at the rates labs use, with stalls and dropped frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "clock/clock.h"
#include "clock/frame_clock.h"
#include "clock/frame_schedule.h"
#include "clock/tick_source.h"

namespace {

using namespace rsvp::clock;

std::int64_t period_of(int hz) {
  return std::llround(1e9 / hz);
}

TEST(FramesFor, RoundsTicksToWholeFramesAndNeverBelowOne) {
  struct Case {
    int hz;
    std::int16_t n;
    int frames;
  };
  // n x 0.999009 ms / period: 160 ticks at 60 Hz are 9.59 frames, at 144 Hz 23.02.
  const Case cases[] = {
      {60, 17, 1},    {60, 160, 10},  {60, 150, 9},   {60, 500, 30},    {60, 1000, 60},
      {75, 17, 1},    {75, 160, 12},  {75, 500, 37},  {75, 1000, 75},   {120, 17, 2},
      {120, 160, 19}, {120, 500, 60}, {144, 17, 2},   {144, 160, 23},   {144, 1000, 144},
      {165, 17, 3},   {165, 160, 26}, {165, 500, 82}, {165, 1000, 165}, {60, 0, 1},
      {60, -10, 1},   {165, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " ticks at " << c.hz << " Hz");
    EXPECT_EQ(frames_for(c.n, static_cast<double>(period_of(c.hz))), c.frames);
  }
}

TEST(FitRefresh, FindsThePeriodThroughJitterAndSkippedFrames) {
  std::vector<FrameCompletion> samples;
  const double period = 16'683'333.0;  // 59.94 Hz
  const int jitter_ns[] = {0, 2'000'000, -1'500'000, 900'000, -2'500'000};
  for (int i = 0; i < 120; ++i) {
    const std::int64_t msc = 5000 + i + (i > 60 ? 1 : 0);  // one frame not asked for
    samples.push_back({msc, std::llround(1e12 + msc * period) + jitter_ns[i % 5]});
  }
  const Refresh r = fit_refresh(samples);
  EXPECT_NEAR(r.period_ns, period, 20'000);
  EXPECT_EQ(r.frames, 120);
  EXPECT_GT(r.residual_rms_ns, 1e6);
  EXPECT_LT(r.residual_rms_ns, 2e6);
  EXPECT_EQ(refresh_problem(r), "");
}

// The headless display on the virtual clock: its time is the virtual
// clock's, in nanoseconds since the tick source's origin.
struct SimulatedDisplay {
  explicit SimulatedDisplay(int hz)
      : frames([this] { return duration_of(ticks.now()).count(); }, period_of(hz)) {}
  VirtualTickSource ticks;
  SimulatedFrameClock frames;
};

TEST(MeasureRefresh, MeasuresTheSimulatedDisplayOverTwoSecondsAndRefusesA1HzClock) {
  for (const int hz : {60, 75, 120, 144, 165}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    SimulatedDisplay display(hz);
    const Refresh r = measure_refresh(display.frames, display.ticks, {});
    EXPECT_NEAR(r.period_ns, static_cast<double>(period_of(hz)), 1e-3);
    EXPECT_EQ(r.frames, 2 * hz);
    EXPECT_NEAR(r.residual_rms_ns, 0, 1);
    EXPECT_EQ(refresh_problem(r), "");
  }
  SimulatedDisplay one_hz(1);
  const Refresh slow = measure_refresh(one_hz.frames, one_hz.ticks, {});
  EXPECT_NEAR(slow.hz(), 1.0, 1e-9);
  EXPECT_NE(refresh_problem(slow).find("1.00 Hz"), std::string::npos) << refresh_problem(slow);
}

// A busy server answers late: a notice asked for a frame that has begun comes
// with the current frame, so two notices can name one frame. Here every
// notice names the odd frame at or before the one asked for.
TEST(MeasureRefresh, KeepsOneNoticePerFrameFromAServerThatAnswersLate) {
  class Late final : public FrameClock {
   public:
    explicit Late(FrameClock& inner) : inner_(inner) {}
    void present_at(std::int64_t msc) override { inner_.present_at(msc); }
    void notify_at(std::int64_t msc) override { inner_.notify_at(msc); }
    std::optional<FrameCompletion> poll_completion() override {
      auto c = inner_.poll_completion();
      if (c) {
        c->msc -= (c->msc + 1) % 2;
        c->ust_ns = c->msc * period_of(60);
      }
      return c;
    }
    FrameCompletion current() override { return inner_.current(); }

   private:
    FrameClock& inner_;
  };
  SimulatedDisplay display(60);
  Late late(display.frames);
  const Refresh r = measure_refresh(late, display.ticks, {});
  EXPECT_NEAR(r.period_ns, static_cast<double>(period_of(60)), 1e-3);
  EXPECT_NEAR(r.frames, 120, 2);
  EXPECT_LT(duration_of(display.ticks.now()).count(), 3'000'000'000);
}

TEST(MeasureRefresh, RefusesIrregularFramesAndADisplayThatGivesNone) {
  std::vector<FrameCompletion> irregular;
  for (int i = 0; i < 40; ++i) {
    irregular.push_back({i, i * 16'666'667LL + (i % 2 == 0 ? 6'000'000 : -6'000'000)});
  }
  EXPECT_NE(refresh_problem(fit_refresh(irregular)).find("irregular"), std::string::npos);

  class Silent final : public FrameClock {
   public:
    void present_at(std::int64_t) override {}
    void notify_at(std::int64_t) override {}
    std::optional<FrameCompletion> poll_completion() override { return std::nullopt; }
    FrameCompletion current() override { return {}; }
  } silent;
  VirtualTickSource ticks;
  EXPECT_THROW(measure_refresh(silent, ticks, {}), FrameClockStopped);
}

// A display whose first `irregular_frames` timestamps stray by 6 ms either
// way, as a busy machine's do at start, then come steady.
class BusyAtStart final : public FrameClock {
 public:
  BusyAtStart(FrameClock& inner, int irregular_frames)
      : inner_(inner), irregular_frames_(irregular_frames) {}
  void present_at(std::int64_t msc) override { inner_.present_at(msc); }
  void notify_at(std::int64_t msc) override { inner_.notify_at(msc); }
  std::optional<FrameCompletion> poll_completion() override {
    auto c = inner_.poll_completion();
    if (c && seen_++ < irregular_frames_) {
      c->ust_ns += seen_ % 2 == 0 ? 6'000'000 : -6'000'000;
    }
    return c;
  }
  FrameCompletion current() override { return inner_.current(); }

 private:
  FrameClock& inner_;
  int irregular_frames_;
  int seen_ = 0;
};

TEST(MeasureSteadyRefresh, MeasuresAgainWhileTheFramesComeIrregularAndNoMoreThanAsked) {
  struct Case {
    int irregular_frames;
    int measurements;
    int agains;
    bool steady;
  };
  // 60 Hz: a measurement takes 120 frames.
  const Case cases[] = {
      {0, 5, 0, true},      // steady from the start: measured once
      {100, 5, 1, true},    // the first measurement irregular, the second steady
      {5000, 5, 4, false},  // irregular throughout: five measurements, the last refused
      {100, 1, 0, false},   // one measurement asked for: not measured again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.irregular_frames << " irregular frames, " << c.measurements
                                    << " measurements");
    SimulatedDisplay display(60);
    BusyAtStart busy(display.frames, c.irregular_frames);
    int agains = 0;
    const Refresh r = measure_steady_refresh(busy, display.ticks, {}, c.measurements,
                                             [&](const Refresh& irregular_one) {
                                               EXPECT_TRUE(irregular(irregular_one));
                                               ++agains;
                                             });
    EXPECT_EQ(agains, c.agains);
    EXPECT_EQ(irregular(r), !c.steady);
    EXPECT_EQ(refresh_problem(r).empty(), c.steady) << refresh_problem(r);
    if (c.steady) {
      EXPECT_NEAR(r.period_ns, static_cast<double>(period_of(60)), 1e-3);
      EXPECT_EQ(r.frames, 120);
    }
  }
}

// One stream's intervals as a frame-locked run schedules them: the blank,
// the cross, the blank after it, seven letters and gaps, the prompt delay;
// then the prompt's onset closes the chain.
std::vector<std::int16_t> stream_intervals(std::int16_t lett_time) {
  std::vector<std::int16_t> n = {1000, 1000, 500};
  for (int i = 0; i < 7; ++i) {
    n.push_back(lett_time);
    n.push_back(17);
  }
  n.push_back(1000);
  return n;
}

struct LockedRun {
  explicit LockedRun(int hz)
      : display(hz),
        clock(display.ticks, 0),
        schedule(clock, display.frames, static_cast<double>(period_of(hz))) {
    clock.start_clock();
  }
  // Runs the intervals; returns every onset, the chain's closing one last.
  std::vector<FrameOnset> show(const std::vector<std::int16_t>& intervals) {
    std::vector<FrameOnset> onsets;
    for (const std::int16_t n : intervals) {
      onsets.push_back(schedule.begin_interval(n));
    }
    onsets.push_back(schedule.end_chain());
    return onsets;
  }
  SimulatedDisplay display;
  Clock clock;
  FrameSchedule schedule;
};

TEST(FrameSchedule, ShowsEveryIntervalForItsFramesAtEveryRate) {
  for (const int hz : {60, 75, 120, 144, 165}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    LockedRun run(hz);
    for (const std::int16_t lett_time : {160, 150, 33, 0}) {
      const auto intervals = stream_intervals(lett_time);
      const auto onsets = run.show(intervals);
      for (std::size_t i = 0; i < intervals.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "interval " << i << " of " << intervals[i] << " ticks");
        const int nominal = frames_for(intervals[i], static_cast<double>(period_of(hz)));
        EXPECT_EQ(onsets[i].frames_nominal, nominal);
        EXPECT_EQ(onsets[i + 1].shown.msc - onsets[i].shown.msc, nominal);
        EXPECT_EQ(onsets[i].shown.ust_ns, onsets[i].shown.msc * period_of(hz));
        EXPECT_FALSE(onsets[i + 1].missed);
      }
      EXPECT_FALSE(run.schedule.in_chain());
      run.clock.wait_ticks(1000);  // the response, between two streams
    }
    EXPECT_EQ(run.schedule.misses(), 0);
    EXPECT_EQ(run.schedule.onsets(), 4 * 19);
  }
}

TEST(FrameSchedule, AStallIsAMissAndTheLettersAfterItKeepTheirFrames) {
  for (const int hz : {60, 144}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    LockedRun run(hz);
    // Onset 6 is the second letter's: the program stalls 200 ms before it.
    run.schedule.inject_stall(6, 200'000'000);
    const auto intervals = stream_intervals(160);
    const auto onsets = run.show(intervals);
    const int letter = frames_for(160, static_cast<double>(period_of(hz)));
    EXPECT_TRUE(onsets[5].missed);
    EXPECT_GT(onsets[5].late_frames, 0);
    // The first gap lasted longer, and nothing after it was shortened.
    EXPECT_EQ(onsets[5].shown.msc - onsets[4].shown.msc,
              onsets[4].frames_nominal + onsets[5].late_frames);
    for (std::size_t i = 5; i < intervals.size(); ++i) {
      EXPECT_EQ(onsets[i + 1].shown.msc - onsets[i].shown.msc, onsets[i].frames_nominal);
      EXPECT_FALSE(onsets[i + 1].missed);
    }
    EXPECT_EQ(onsets[5].frames_nominal, letter);
    EXPECT_EQ(run.schedule.misses(), 1);
  }
}

TEST(FrameSchedule, ADroppedFrameIsAMissOfOneFrame) {
  LockedRun run(60);
  run.schedule.begin_interval(1000);
  run.schedule.begin_interval(17);
  run.display.frames.drop_next_present();
  const FrameOnset after_drop = run.schedule.begin_interval(160);
  EXPECT_TRUE(after_drop.missed);
  EXPECT_EQ(after_drop.late_frames, 1);
  const FrameOnset next = run.schedule.end_chain();
  EXPECT_FALSE(next.missed);
  EXPECT_EQ(next.shown.msc - after_drop.shown.msc, 10);
  EXPECT_EQ(run.schedule.misses(), 1);
}

}  // namespace
