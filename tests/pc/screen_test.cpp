#include "pc/screen.h"

#include <gtest/gtest.h>

namespace rsvp::pc {
namespace {

TEST(Palette, StandardVgaColours) {
  const auto& p = vga_palette();
  EXPECT_EQ(p[black], (Rgb{0, 0, 0}));
  EXPECT_EQ(p[green], (Rgb{0, 170, 0}));
  EXPECT_EQ(p[cyan], (Rgb{0, 170, 170}));
  EXPECT_EQ(p[red], (Rgb{170, 0, 0}));
  EXPECT_EQ(p[6], (Rgb{170, 85, 0}));
  EXPECT_EQ(p[light_grey], (Rgb{170, 170, 170}));
  EXPECT_EQ(p[8], (Rgb{85, 85, 85}));
  EXPECT_EQ(p[15], (Rgb{255, 255, 255}));
}

TEST(Rect, UnitedAndClipped) {
  const Rect a{10, 10, 5, 5};
  const Rect b{0, 20, 2, 2};
  EXPECT_EQ(a.united(b), (Rect{0, 10, 15, 12}));
  EXPECT_EQ(a.united(Rect{}), a);
  EXPECT_EQ(Rect{}.united(a), a);
  EXPECT_EQ((Rect{-5, -5, 10, 10}).clipped(), (Rect{0, 0, 5, 5}));
  EXPECT_EQ((Rect{630, 470, 20, 20}).clipped(), (Rect{630, 470, 10, 10}));
  EXPECT_TRUE((Rect{700, 0, 10, 10}).clipped().empty());
  EXPECT_EQ(whole_screen.clipped(), whole_screen);
}

TEST(Frame, SetDropsOffScreenAndAll) {
  Frame f;
  EXPECT_TRUE(f.all(black));
  f.set(-1, 0, red);
  f.set(640, 0, red);
  f.set(0, 480, red);
  EXPECT_TRUE(f.all(black));
  f.set(639, 479, red);
  EXPECT_EQ(f.at(639, 479), red);
  EXPECT_FALSE(f.all(black));
  f.clear(cyan);
  EXPECT_TRUE(f.all(cyan));
}

}  // namespace
}  // namespace rsvp::pc
