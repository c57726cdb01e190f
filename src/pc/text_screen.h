// The 80 x 25 text screen: character cells, a cursor, and what text output
// does to them (line feed, carriage return, backspace, tab, scrolling).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "pc/screen.h"

namespace rsvp::pc {

class TextScreen {
 public:
  TextScreen() { clear(); }
  // All cells blank, cursor to the top-left corner.
  void clear();
  // Writes at the cursor. "\n" goes to the start of the next line (the console
  // turned LF into CR LF), "\r" to the start of the line, "\b" one cell back,
  // "\t" to the next multiple of 8, "\a" (the bell) shows nothing; at the
  // bottom the screen scrolls up. Returns the cells that changed, in cell units.
  Rect write(std::string_view text);

  unsigned char at(int col, int row) const { return cells_[row * text_cols + col]; }
  int cursor_col() const { return col_; }
  int cursor_row() const { return row_; }
  // The lines of the screen with trailing blanks removed, joined by "\n".
  std::string contents() const;

 private:
  void scroll();
  std::array<unsigned char, text_cols * text_rows> cells_{};
  int col_ = 0;
  int row_ = 0;
};

}  // namespace rsvp::pc
