/*
 * Checks glyphs of the default font through row_bits, sixteen rows to a character. The helpers
 * compare whole glyphs row by row, so the tests need no copy of the bitmaps, and every lookup but
 * the failing load shares one font.
 */
#include "pc/text_font.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace rsvp::pc {
namespace {

// Loaded at the first call and then shared, so a load that throws does so inside a running test,
// not before main.
const TextFont& font() {
  static const TextFont f = TextFont::load();
  return f;
}

bool blank(unsigned char c) {
  for (int row = 0; row < 16; ++row) {
    if (font().row_bits(c, row) != 0) {
      return false;
    }
  }
  return true;
}

bool same(unsigned char a, unsigned char b) {
  for (int row = 0; row < 16; ++row) {
    if (font().row_bits(a, row) != font().row_bits(b, row)) {
      return false;
    }
  }
  return true;
}

TEST(TextFont, LettersAreDrawnAndDistinct) {
  EXPECT_FALSE(blank('A'));
  EXPECT_FALSE(blank('B'));
  EXPECT_FALSE(same('A', 'B'));
  EXPECT_FALSE(same('a', 'A'));
  EXPECT_TRUE(blank(' '));
  EXPECT_TRUE(blank(0));
}

TEST(TextFont, CodePage437Graphics) {
  // 0xDB is the full block, 0xC4 a horizontal line, 0x04 the diamond suit.
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(font().row_bits(0xDB, row), 0xFF) << row;
  }
  EXPECT_FALSE(blank(0xC4));
  EXPECT_FALSE(blank(0x04));
  EXPECT_FALSE(same(0x04, 0xDB));
  EXPECT_FALSE(blank(0x82));  // e acute
  EXPECT_FALSE(same(0x82, 'e'));
}

TEST(TextFont, MissingFileThrows) {
  EXPECT_THROW(TextFont::load("/nonexistent/font.psf.gz"), std::runtime_error);
}

}  // namespace
}  // namespace rsvp::pc
