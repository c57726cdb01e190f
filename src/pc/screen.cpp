#include "pc/screen.h"

#include <algorithm>

namespace rsvp::pc {

const std::array<Rgb, 16>& vga_palette() {
  static const std::array<Rgb, 16> palette{{
      {0, 0, 0},        // 0 black
      {0, 0, 170},      // 1 blue
      {0, 170, 0},      // 2 green
      {0, 170, 170},    // 3 cyan
      {170, 0, 0},      // 4 red
      {170, 0, 170},    // 5 magenta
      {170, 85, 0},     // 6 brown
      {170, 170, 170},  // 7 light grey
      {85, 85, 85},     // 8 dark grey
      {85, 85, 255},    // 9 light blue
      {85, 255, 85},    // 10 light green
      {85, 255, 255},   // 11 light cyan
      {255, 85, 85},    // 12 light red
      {255, 85, 255},   // 13 light magenta
      {255, 255, 85},   // 14 yellow
      {255, 255, 255},  // 15 white
  }};
  return palette;
}

Rect Rect::united(const Rect& other) const {
  if (other.empty()) {
    return *this;
  }
  if (empty()) {
    return other;
  }
  const int left = std::min(x, other.x);
  const int top = std::min(y, other.y);
  const int right = std::max(x + w, other.x + other.w);
  const int bottom = std::max(y + h, other.y + other.h);
  return Rect{left, top, right - left, bottom - top};
}

void Frame::clear(const Rect& r, std::uint8_t colour) {
  const Rect c = r.clipped();
  for (int y = c.y; y < c.y + c.h; ++y) {
    std::fill_n(pixels_.begin() + y * screen_width + c.x, c.w, colour);
  }
}

Rect Rect::clipped() const {
  if (empty()) {
    return Rect{};
  }
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = std::min(x + w, screen_width);
  const int bottom = std::min(y + h, screen_height);
  if (right <= left || bottom <= top) {
    return Rect{};
  }
  return Rect{left, top, right - left, bottom - top};
}

bool Frame::all(std::uint8_t colour) const {
  return std::all_of(pixels_.begin(), pixels_.end(),
                     [colour](std::uint8_t p) { return p == colour; });
}

}  // namespace rsvp::pc
