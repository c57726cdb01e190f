// The letter stream: its timeline tick for tick, and the colours on the screen.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/screens/stream.h"
#include "pc/trace.h"
#include "support/pc_fixture.h"
#include "support/run_fixture.h"

namespace {

using rsvp::pc::Frame;
using rsvp::pc::Rect;

TEST(Stream, TimelineOfOneTrialTickForTick) {
  rsvp::testing::PcFixture f;
  std::FILE* out = std::tmpfile();
  rsvp::pc::Trace trace(out, f.clock);
  f.clock.add_listener(&trace);
  f.pc.set_trace(&trace);
  rsvp::experiment::start_graphics(f.pc);
  const char letters[7] = {'b', 'c', 'D', 'f', 'G', 'h', 'k'};
  rsvp::experiment::presentation(f.pc, f.label, letters, 143);

  // Expected: blank 1000, cross 1000 after its drawing, blank 500 after its
  // erasure, each letter 143 with the reset before its drawing, each gap 17.
  std::vector<std::string> want = {"0 initgraph",     "0 settextstyle 1 0 1",         "0 reset",
                                   "1000 setcolor 7", "1000 outtextxy 300 230 \"+\"", "1000 reset",
                                   "2000 setcolor 0", "2000 outtextxy 300 230 \"+\"", "2000 reset"};
  const char* shown = "BCDFGHK";
  const char* colour = "2242422";
  long t = 2500;
  for (int k = 0; k < 7; ++k) {
    const std::string text = std::string("outtextxy 300 230 \"") + shown[k] + "\"";
    want.push_back(std::to_string(t) + " setcolor " + colour[k]);
    want.push_back(std::to_string(t) + " reset");
    want.push_back(std::to_string(t) + " " + text);
    t += 143;
    want.push_back(std::to_string(t) + " reset");
    want.push_back(std::to_string(t) + " setcolor 0");
    want.push_back(std::to_string(t) + " " + text);
    t += 17;
  }
  const auto got = rsvp::testing::split_lines(rsvp::testing::read_stream(out));
  std::fclose(out);
  EXPECT_EQ(got, want);
  EXPECT_EQ(f.clock.ticks_since_start(), 2500 + 7 * (143 + 17));
}

TEST(Stream, NonPositiveDurationErasesAtOnceButKeepsTheGap) {
  for (const std::int16_t lett_time : {0, -10}) {
    rsvp::testing::PcFixture f;
    rsvp::experiment::start_graphics(f.pc);
    const char letters[7] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    rsvp::experiment::presentation(f.pc, f.label, letters, lett_time);
    EXPECT_EQ(f.clock.ticks_since_start(), 2500 + 7 * 17) << lett_time;
  }
}

// The colours on the screen after each drawing of the stream.
std::vector<std::set<int>> colours_shown(const char* letters) {
  rsvp::testing::PcFixture f;
  rsvp::experiment::start_graphics(f.pc);
  std::vector<std::set<int>> shown;
  f.backend.on_show = [&](const Frame& image, const Rect&) {
    std::set<int> colours;
    for (int y = 200; y < 280; ++y) {
      for (int x = 280; x < 340; ++x) {
        colours.insert(image.at(x, y));
      }
    }
    shown.push_back(colours);
  };
  rsvp::experiment::presentation(f.pc, f.label, letters, 160);
  EXPECT_TRUE(f.pc.graphics_frame().all(rsvp::pc::black));
  return shown;
}

TEST(Stream, DistractorsGreenTargetsRedEachErasedBeforeTheNext) {
  using S = std::set<int>;
  const S grey{0, 7}, green{0, 2}, red{0, 4}, blank{0};
  // The cross, its erasure, then each character and its erasure.
  EXPECT_EQ(colours_shown("bcDfGhk"),
            (std::vector<S>{grey, blank, green, blank, green, blank, red, blank, green, blank, red,
                            blank, green, blank, green, blank}));
  // Digits and punctuation are targets too.
  const char others[7] = {'7', '#', '%', 'z', 'Q', '@', 'a'};
  const auto shown = colours_shown(others);
  ASSERT_EQ(shown.size(), 16u);
  EXPECT_EQ(shown[2], red);
  EXPECT_EQ(shown[4], red);
  EXPECT_EQ(shown[8], green);
  EXPECT_EQ(shown[10], red);
  EXPECT_EQ(shown[14], green);
}

TEST(Stream, LowerCaseIsShownInUpperCase) {
  EXPECT_EQ(rsvp::experiment::classify('k').shown, 'K');
  EXPECT_EQ(rsvp::experiment::classify('K').shown, 'K');
  EXPECT_EQ(rsvp::experiment::classify('{').shown, '{');
  // Codes 128..255 are targets (the stroke font has no glyph for them).
  EXPECT_EQ(rsvp::experiment::classify(static_cast<char>(0xE9)).colour, rsvp::pc::red);
}

}  // namespace
