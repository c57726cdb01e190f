#include "pc/stroke_font.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/pc_fixture.h"

namespace rsvp::pc {
namespace {

const StrokeFont& font() {
  static const StrokeFont f = StrokeFont::load();
  return f;
}

struct Text {
  std::string text;
  std::uint8_t colour;
  int x, y;
};

// Every text of the graphics screen, a few stream characters
// included.
std::vector<Text> screen_texts() {
  std::vector<Text> texts = {
      {"+", light_grey, 300, 230},
      {"Please enter the target characters in order, then RETURN:", light_grey, 10, 10},
      {"You will now be given two example trials.  Hit RETURN:\n", light_grey, 10, 40},
      {"Hit RETURN to continue:", light_grey, 10, 10},
      {"Hit RETURN to begin next trial:", cyan, 10, 10},
      {"Block completed.  Hit RETURN to continue:", cyan, 10, 10},
  };
  for (const char c : std::string("BKMW7#")) {
    texts.push_back({std::string(1, c), red, 300, 230});
    texts.push_back({std::string(1, c), green, 300, 230});
  }
  return texts;
}

bool inside(const Rect& r, int x, int y) {
  return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

TEST(StrokeFont, EachScreenTextDrawsInsideItsRectAndErasesExactly) {
  for (const Text& t : screen_texts()) {
    SCOPED_TRACE(t.text);
    Frame frame;
    const Rect r = font().draw(frame, t.x, t.y, t.text, t.colour);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r, r.clipped());
    int drawn = 0;
    for (int y = 0; y < screen_height; ++y) {
      for (int x = 0; x < screen_width; ++x) {
        const std::uint8_t p = frame.at(x, y);
        if (p != black) {
          EXPECT_EQ(p, t.colour);
          ASSERT_TRUE(inside(r, x, y)) << x << "," << y;
          ++drawn;
        }
      }
    }
    EXPECT_GT(drawn, 0);
    // The text starts near its top-left corner: within a few pixels of (x, y).
    EXPECT_GE(r.x, t.x);
    EXPECT_LE(r.x, t.x + 6);
    EXPECT_GE(r.y, t.y);
    EXPECT_LE(r.x + r.w, t.x + font().width(t.text) + 2);
    font().draw(frame, t.x, t.y, t.text, black);
    EXPECT_TRUE(frame.all(black));
  }
}

TEST(StrokeFont, AllTextsDrawnThenAllErasedLeaveBlack) {
  Frame frame;
  const auto texts = screen_texts();
  for (const Text& t : texts) {
    font().draw(frame, t.x, t.y, t.text, t.colour);
  }
  EXPECT_FALSE(frame.all(black));
  for (const Text& t : texts) {
    font().draw(frame, t.x, t.y, t.text, black);
  }
  EXPECT_TRUE(frame.all(black));
}

TEST(StrokeFont, OverlappingTextsErasedInReverseOrderLeaveBlack) {
  Frame frame;
  font().draw(frame, 300, 230, "+", light_grey);
  font().draw(frame, 302, 232, "W", red);
  font().draw(frame, 10, 10, "Hit RETURN to continue:", light_grey);
  font().draw(frame, 12, 14, "Block completed.  Hit RETURN to continue:", cyan);
  font().draw(frame, 12, 14, "Block completed.  Hit RETURN to continue:", black);
  font().draw(frame, 10, 10, "Hit RETURN to continue:", black);
  font().draw(frame, 302, 232, "W", black);
  font().draw(frame, 300, 230, "+", black);
  EXPECT_TRUE(frame.all(black));
}

TEST(StrokeFont, NewlineAndMissingCharactersTakeNoRoom) {
  Frame a, b;
  const Rect ra = font().draw(a, 10, 40, "A\nB", light_grey);
  const Rect rb = font().draw(b, 10, 40, "AB", light_grey);
  EXPECT_EQ(a, b);
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(font().width("A\nB"), font().width("AB"));
  EXPECT_EQ(font().width("\n"), 0);
  EXPECT_EQ(font().width(std::string(1, '\x01')), 0);
  Frame c;
  EXPECT_TRUE(font().draw(c, 10, 10, "\n\x01", red).empty());
  EXPECT_TRUE(c.all(black));
}

TEST(StrokeFont, SpaceAdvancesButDrawsNothing) {
  Frame frame;
  EXPECT_GT(font().width(" "), 0);
  EXPECT_TRUE(font().draw(frame, 10, 10, " ", red).empty());
  EXPECT_TRUE(frame.all(black));
  EXPECT_EQ(font().width("A B"), font().width("A") + font().width(" ") + font().width("B"));
  EXPECT_EQ(font().width(" "), 10);  // round(3 * 16 / 5)
}

TEST(StrokeFont, CapitalIsAboutThirteenPixelsHigh) {
  Frame frame;
  const Rect r = font().draw(frame, 100, 100, "H", red);
  EXPECT_GE(r.h, 12);
  EXPECT_LE(r.h, 14);
  // The cap top is 4 design units below the line top: about 2 pixels.
  EXPECT_GE(r.y, 101);
  EXPECT_LE(r.y, 104);
  EXPECT_GT(r.w, 5);
  EXPECT_LT(r.w, 20);
}

TEST(StrokeFont, OffScreenPixelsAreDropped) {
  Frame frame;
  const Rect r = font().draw(frame, 630, 470, "WWW", red);
  EXPECT_EQ(r, r.clipped());
  EXPECT_LE(r.x + r.w, screen_width);
  EXPECT_LE(r.y + r.h, screen_height);
  font().draw(frame, -5, -5, "M", green);
  font().draw(frame, -5, -5, "M", black);
  font().draw(frame, 630, 470, "WWW", black);
  EXPECT_TRUE(frame.all(black));
}

// Where the text lands on the screen, pixel for pixel: the ink of the
// fixation cross and of a capital drawn through the PC at known positions.
TEST(StrokeFont, TextIsDrawnAtItsPlaceOnTheScreen) {
  rsvp::testing::PcFixture f;
  f.pc.initgraph();
  f.pc.setcolor(light_grey);
  f.pc.outtextxy(300, 230, "+");
  f.pc.outtextxy(10, 10, "H");
  const Frame& frame = f.pc.graphics_frame();
  auto ink_in = [&frame](const Rect& area) {
    Rect ink;
    for (int y = area.y; y < area.y + area.h; ++y) {
      for (int x = area.x; x < area.x + area.w; ++x) {
        ink = frame.at(x, y) == black ? ink : ink.united(Rect{x, y, 1, 1});
      }
    }
    return ink;
  };
  EXPECT_EQ(ink_in(Rect{250, 200, 100, 80}), (Rect{302, 234, 12, 11}));
  EXPECT_EQ(ink_in(Rect{0, 0, 60, 60}), (Rect{11, 12, 13, 14}));
}

TEST(StrokeFont, MissingFileThrows) {
  EXPECT_THROW(StrokeFont::load("/nonexistent/rowmant.jhf"), std::runtime_error);
}

}  // namespace
}  // namespace rsvp::pc
