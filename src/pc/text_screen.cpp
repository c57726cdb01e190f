#include "pc/text_screen.h"

#include <algorithm>
#include <string>

namespace rsvp::pc {

namespace {
constexpr unsigned char blank = ' ';

Rect cell(int col, int row) {
  return Rect{col, row, 1, 1};
}
}  // namespace

void TextScreen::clear() {
  cells_.fill(blank);
  col_ = 0;
  row_ = 0;
}

void TextScreen::scroll() {
  std::copy(cells_.begin() + text_cols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - text_cols, cells_.end(), blank);
}

// The returned rectangle also holds the cells the cursor left and reached, so
// that a renderer that shows the cursor redraws both.
Rect TextScreen::write(std::string_view text) {
  if (text.empty()) {
    return Rect{};
  }
  Rect changed = cell(col_, row_);
  bool scrolled = false;
  auto new_line = [&] {
    col_ = 0;
    if (row_ + 1 < text_rows) {
      ++row_;
    } else {
      scroll();
      scrolled = true;
    }
  };
  auto put = [&](unsigned char c) {
    cells_[row_ * text_cols + col_] = c;
    changed = changed.united(cell(col_, row_));
    if (++col_ == text_cols) {
      new_line();
    }
  };
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n':
        new_line();
        break;
      case '\r':
        col_ = 0;
        break;
      case '\b':
        if (col_ > 0) {
          --col_;
        }
        break;
      case '\t':
        // The console expanded a tab into blanks up to the next multiple of 8.
        do {
          put(blank);
        } while (col_ % 8 != 0);
        break;
      case '\a':
      case '\f':
        break;
      default:
        put(c);
        break;
    }
  }
  if (scrolled) {
    return Rect{0, 0, text_cols, text_rows};
  }
  return changed.united(cell(col_, row_));
}

std::string TextScreen::contents() const {
  std::string out;
  for (int row = 0; row < text_rows; ++row) {
    if (row > 0) {
      out += '\n';
    }
    const auto* begin = cells_.data() + row * text_cols;
    int len = text_cols;
    while (len > 0 && begin[len - 1] == blank) {
      --len;
    }
    out.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(len));
  }
  return out;
}

}  // namespace rsvp::pc
