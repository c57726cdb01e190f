#include "pc/text_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace rsvp::pc {
namespace {

std::string line(const TextScreen& s, int row) {
  std::string out;
  for (int col = 0; col < text_cols; ++col) {
    out += static_cast<char>(s.at(col, row));
  }
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out;
}

TEST(TextScreen, WritesAtTheCursor) {
  TextScreen s;
  const Rect r = s.write("Hello");
  EXPECT_EQ(line(s, 0), "Hello");
  EXPECT_EQ(s.cursor_col(), 5);
  EXPECT_EQ(s.cursor_row(), 0);
  EXPECT_EQ(r, (Rect{0, 0, 6, 1}));  // the five cells and the cursor's new cell
}

TEST(TextScreen, NewlineCarriageReturnBackspaceTab) {
  TextScreen s;
  s.write("ab\ncd");
  EXPECT_EQ(line(s, 0), "ab");
  EXPECT_EQ(line(s, 1), "cd");
  s.write("\rX");
  EXPECT_EQ(line(s, 1), "Xd");
  s.write("\bY");
  EXPECT_EQ(line(s, 1), "Yd");
  s.write("\b\b\bZ");  // stops at column 0
  EXPECT_EQ(line(s, 1), "Zd");
  s.write("\a\f");  // show nothing
  EXPECT_EQ(s.cursor_col(), 1);
  EXPECT_EQ(line(s, 1), "Zd");
  s.write("\t");  // blanks up to the next multiple of 8, as the DOS console did
  EXPECT_EQ(s.cursor_col(), 8);
  EXPECT_EQ(line(s, 1), "Z");
  s.write("\tT");
  EXPECT_EQ(line(s, 1), "Z" + std::string(15, ' ') + "T");
}

TEST(TextScreen, WrapsAtTheRightEdge) {
  TextScreen s;
  s.write(std::string(80, 'x') + "y");
  EXPECT_EQ(line(s, 0), std::string(80, 'x'));
  EXPECT_EQ(line(s, 1), "y");
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_col(), 1);
}

TEST(TextScreen, ScrollsAtTheBottom) {
  TextScreen s;
  for (int i = 0; i < 25; ++i) {
    s.write("line " + std::to_string(i) + "\n");
  }
  // 25 line feeds: the first line has scrolled off, the cursor is on an empty last line.
  EXPECT_EQ(line(s, 0), "line 1");
  EXPECT_EQ(line(s, 23), "line 24");
  EXPECT_EQ(line(s, 24), "");
  EXPECT_EQ(s.cursor_row(), 24);
  EXPECT_EQ(s.cursor_col(), 0);
  const Rect r = s.write("z\n");
  EXPECT_EQ(r, (Rect{0, 0, text_cols, text_rows}));
  EXPECT_EQ(line(s, 23), "z");
}

TEST(TextScreen, ClearAndContents) {
  TextScreen s;
  s.write("ab  \n\ncd");
  const std::string c = s.contents();
  EXPECT_EQ(c.substr(0, 8), "ab\n\ncd\n\n");
  EXPECT_EQ(std::count(c.begin(), c.end(), '\n'), text_rows - 1);
  s.clear();
  EXPECT_EQ(s.cursor_col(), 0);
  EXPECT_EQ(s.cursor_row(), 0);
  EXPECT_EQ(s.contents(), std::string(text_rows - 1, '\n'));
}

}  // namespace
}  // namespace rsvp::pc
