// The simulated participant: its spec, its psychometric function measured
// over many sightings, the repetition cost, what it types, and what it sees
// of a real stream through the PC.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock/frame_clock.h"
#include "clock/frame_schedule.h"
#include "clock/tick_source.h"
#include "experiment/screens/stream.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "session/observer.h"
#include "support/pc_fixture.h"

namespace {

using rsvp::session::Observer;
using rsvp::session::ObserverSpec;
using rsvp::session::parse_observer_spec;
using rsvp::session::report_probability;

constexpr std::int64_t ms = 1'000'000;  // ns

TEST(ObserverSpec, ReadsKeyValuePairsAndKeepsTheDefaultsOfTheRest) {
  const ObserverSpec d = parse_observer_spec("");
  EXPECT_EQ(d.text(), "threshold=80,slope=3,guess=0.02,lapse=0.02,repetition=0.3,seed=1");
  const ObserverSpec s = parse_observer_spec("seed=18446744073709551615,threshold=60.5,guess=0");
  EXPECT_EQ(s.threshold_ms, 60.5);
  EXPECT_EQ(s.guess, 0);
  EXPECT_EQ(s.seed, 18446744073709551615ULL);
  EXPECT_EQ(s.slope, 3);
  EXPECT_EQ(parse_observer_spec(s.text()).text(), s.text());
  EXPECT_EQ(parse_observer_spec("guess=0.5,lapse=0.5,repetition=1").lapse, 0.5);
}

TEST(ObserverSpec, RefusesABadSpecInOneLineNamingTheKey) {
  struct Case {
    const char* spec;
    const char* key;
  };
  for (const Case c :
       {Case{"threshold=0", "threshold"}, Case{"threshold=-5", "threshold"},
        Case{"threshold=abc", "threshold"}, Case{"threshold=", "threshold"},
        Case{"slope=0", "slope"}, Case{"slope=inf", "slope"}, Case{"guess=1.5", "guess"},
        Case{"lapse=-0.1", "lapse"}, Case{"repetition=2", "repetition"}, Case{"seed=-1", "seed"},
        Case{"seed=1.5", "seed"}, Case{"seed=99999999999999999999", "seed"},
        Case{"guess=0.6,lapse=0.5", "lapse"}, Case{"colour=red", "colour"},
        Case{"slope=2,slope=3", "slope"}, Case{"threshold", "threshold"},
        Case{"threshold=80,,slope=2", "\"\""}}) {
    try {
      parse_observer_spec(c.spec);
      ADD_FAILURE() << c.spec << " was taken";
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.key), std::string::npos) << c.spec << ": " << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

// Shows `letters` one after another, each for `shown_ns`, with `colour`, as a
// stream does; then a key is awaited and the typed keys are returned.
std::string show_and_answer(Observer& o, const std::string& letters, std::int64_t shown_ns,
                            int colour = rsvp::pc::red) {
  std::int64_t t = 1000 * ms;
  for (const char c : letters) {
    const std::string text(1, c);
    o.on_drawn(300, 230, text, colour);
    o.on_visible(t);
    t += shown_ns;
    o.on_drawn(300, 230, text, rsvp::pc::black);
    o.on_visible(t);
    t += 17 * ms;
  }
  rsvp::pc::KeyQueue keys;
  o.wait_for_key(keys);
  std::string typed;
  while (auto k = keys.pop()) {
    typed += static_cast<char>(*k);
  }
  return typed;
}

// |reported - n p| within 4.5 standard deviations (and one sighting) of the
// binomial count: a correct observer fails this about once in 150,000 cases.
void expect_binomial(int reported, int n, double p, const std::string& what) {
  const double bound = 4.5 * std::sqrt(n * p * (1 - p)) + 1;
  EXPECT_LE(std::abs(reported - n * p), bound)
      << what << ": " << reported << " of " << n << ", expected " << n * p;
}

TEST(Observer, ReportsFollowItsPsychometricFunction) {
  const int n = 3000;
  for (const char* spec : {"", "threshold=40,slope=1.5,guess=0.1,lapse=0.05,seed=7",
                           "threshold=150,slope=6,guess=0,lapse=0,seed=99"}) {
    const ObserverSpec s = parse_observer_spec(spec);
    for (const std::int64_t d_ms : {0, 20, 40, 60, 80, 120, 160, 300}) {
      Observer o(s);
      int reported = 0;
      for (int i = 0; i < n; ++i) {
        reported += show_and_answer(o, "K", d_ms * ms) == "K\r";
      }
      expect_binomial(reported, n, report_probability(s, static_cast<double>(d_ms)),
                      std::string(spec) + " at " + std::to_string(d_ms) + " ms");
    }
  }
  const ObserverSpec d;  // the formula's fixed points
  EXPECT_DOUBLE_EQ(report_probability(d, 0), 0.02);
  EXPECT_DOUBLE_EQ(report_probability(d, 80), 0.02 + 0.96 * (1 - std::exp(-1.0)));
  EXPECT_NEAR(report_probability(d, 1e6), 0.98, 1e-12);
}

TEST(Observer, TheSecondOfTwoSameRedLettersCostsTheRepetitionShare) {
  const ObserverSpec s = parse_observer_spec("threshold=60,repetition=0.4,seed=3");
  const double p = report_probability(s, 100);
  Observer o(s);
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    show_and_answer(o, "KBK", 100 * ms);
  }
  int first = 0, other = 0, second = 0;
  for (std::size_t i = 0; i < o.sightings().size(); ++i) {
    const auto& seen = o.sightings()[i];
    EXPECT_EQ(seen.repeated, i % 3 == 2);
    EXPECT_EQ(seen.shown_ns, 100 * ms);
    (i % 3 == 0 ? first : i % 3 == 1 ? other : second) += seen.reported;
  }
  expect_binomial(first, n, p, "first K");
  expect_binomial(other, n, p, "B");
  expect_binomial(second, n, p * 0.6, "second K");
}

TEST(Observer, TypesTheRedLettersInTheOrderSeenThenReturn) {
  Observer o(parse_observer_spec("guess=1,lapse=0"));  // reports every red letter
  EXPECT_EQ(show_and_answer(o, "QZA", 50 * ms), "QZA\r");
  EXPECT_EQ(show_and_answer(o, "GH", 50 * ms, rsvp::pc::green), "\r");  // distractors only
  rsvp::pc::KeyQueue keys;
  o.wait_for_key(keys);  // a prompt with nothing seen since the last keys
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.pop(), rsvp::pc::key_return);

  Observer blind(parse_observer_spec("guess=0,lapse=1"));  // reports nothing
  EXPECT_EQ(show_and_answer(blind, "QZA", 500 * ms), "\r");
}

TEST(Observer, SeesTheStreamThroughThePcForExactlyItsTicks) {
  for (const std::int16_t lett_time : {143, 17, 0, -10}) {
    rsvp::testing::PcFixture f;
    Observer o(ObserverSpec{});
    f.pc.initgraph();
    f.pc.add_watcher(&o);
    rsvp::experiment::presentation(f.pc, f.label, "bcDfGhK", lett_time);
    ASSERT_EQ(o.sightings().size(), 3u) << lett_time;  // D, G, K: the red ones
    EXPECT_EQ(o.sightings()[0].character, 'D');
    EXPECT_EQ(o.sightings()[2].character, 'K');
    for (const auto& seen : o.sightings()) {
      // From the draw's tick to the erasure's, each rounded down to a ns.
      const auto ticks = std::max<std::int16_t>(lett_time, 0);
      EXPECT_NEAR(seen.shown_ns, rsvp::clock::duration_of(ticks).count(), 1) << lett_time;
      EXPECT_FALSE(seen.repeated);
    }
  }
}

// Frame-locked on a simulated display, a letter is on the screen from the
// frame that shows it to the frame that shows its erasure: whole frames,
// max(1, round(lett_time x tick / period)) of them.
TEST(Observer, FrameLockedSeesFrameQuantisedDurations) {
  struct Case {
    int hz;
    std::int16_t lett_time;
    int frames;
  };
  for (const Case c : {Case{60, 143, 9}, Case{100, 143, 14}, Case{60, 100, 6}, Case{144, 58, 8},
                       Case{60, 5, 1}, Case{60, 0, 1}}) {
    rsvp::testing::PcFixture f;
    const std::int64_t period_ns = std::llround(1e9 / c.hz);
    rsvp::clock::SimulatedFrameClock display(
        [&f] { return rsvp::clock::duration_of(f.ticks.now()).count(); }, period_ns);
    rsvp::clock::FrameSchedule schedule(f.clock, display, static_cast<double>(period_ns));
    f.pc.set_frame_schedule(&schedule);
    f.pc.initgraph();
    Observer o(ObserverSpec{});
    f.pc.add_watcher(&o);
    rsvp::experiment::presentation(f.pc, f.label, "bcDfGhK", c.lett_time);
    ASSERT_EQ(o.sightings().size(), 3u) << c.hz << " Hz";
    for (const auto& seen : o.sightings()) {
      // Each onset is seen at the first tick of its frame: within a tick of it.
      EXPECT_NEAR(static_cast<double>(seen.shown_ns), static_cast<double>(c.frames * period_ns),
                  static_cast<double>(rsvp::clock::duration_of(1).count()))
          << c.hz << " Hz, " << c.lett_time << " ticks";
    }
  }
}

}  // namespace
