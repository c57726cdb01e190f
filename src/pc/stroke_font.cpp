#include "pc/stroke_font.h"

// The library's header has no C++ linkage block of its own.
extern "C" {
#include <hersheyfont.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

namespace rsvp::pc {

namespace {

// The font is drawn at 3/5 of its design size (the graphics library's size 1).
constexpr int scale_num = 3;
constexpr int scale_den = 5;
// Design y of the top of a text line: Hershey's "top" line, 16 units above the
// cap line's 'R' origin; the cap top is at 21, the baseline at 0.
constexpr int line_top = 25;

int scaled(int design) {
  return static_cast<int>(std::lround(static_cast<double>(scale_num * design) / scale_den));
}

using Pixel = std::pair<int, int>;

// Bresenham's line from (x0, y0) to (x1, y1), both ends included.
void line(int x0, int y0, int x1, int y1, std::set<Pixel>& out) {
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    out.emplace(x0, y0);
    if (x0 == x1 && y0 == y1) {
      break;
    }
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

struct FontDeleter {
  void operator()(hershey_font* font) const { hershey_font_free(font); }
};

}  // namespace

std::string StrokeFont::default_path() {
  return "/usr/share/hershey-fonts/rowmant.jhf";
}

StrokeFont StrokeFont::load(const std::string& jhf_path) {
  // The library reports a missing file on stderr before returning null, so
  // check that the file can be opened first.
  if (std::FILE* probe = std::fopen(jhf_path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    throw std::runtime_error("cannot read the stroke font " + jhf_path);
  }
  std::unique_ptr<hershey_font, FontDeleter> font(hershey_jhf_font_load(jhf_path.c_str()));
  if (!font) {
    throw std::runtime_error("cannot read the stroke font " + jhf_path);
  }

  StrokeFont result;
  for (int c = 0; c < 256; ++c) {
    const hershey_glyph* hg = hershey_font_glyph(font.get(), static_cast<unsigned char>(c));
    if (hg == nullptr || (hg->width == 0 && hg->npaths == 0)) {
      continue;
    }
    Glyph& glyph = result.glyphs_[static_cast<std::size_t>(c)];
    glyph.present = true;
    glyph.advance = scaled(hg->width);

    std::set<Pixel> pixels;
    for (const hershey_path* path = hg->paths; path != nullptr; path = path->next) {
      auto px = [&](int i) { return scaled(path->verts[i].x); };
      auto py = [&](int i) { return scaled(line_top - path->verts[i].y); };
      if (path->nverts == 1) {
        pixels.emplace(px(0), py(0));
      }
      for (int i = 1; i < path->nverts; ++i) {
        line(px(i - 1), py(i - 1), px(i), py(i), pixels);
      }
    }

    if (!pixels.empty()) {
      int min_x = pixels.begin()->first, max_x = min_x;
      int min_y = pixels.begin()->second, max_y = min_y;
      glyph.pixels.reserve(pixels.size());
      for (const auto& [x, y] : pixels) {
        glyph.pixels.push_back(Offset{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      }
      glyph.box = Rect{min_x, min_y, max_x - min_x + 1, max_y - min_y + 1};
    }
  }
  return result;
}

Rect StrokeFont::draw(Frame& frame, int x, int y, std::string_view text,
                      std::uint8_t colour) const {
  Rect changed;
  int pen = x;
  for (const char ch : text) {
    const Glyph& glyph = glyphs_[static_cast<unsigned char>(ch)];
    if (!glyph.present) {
      continue;
    }
    for (const Offset& p : glyph.pixels) {
      frame.set(pen + p.dx, y + p.dy, colour);
    }
    if (!glyph.box.empty()) {
      changed = changed.united(Rect{pen + glyph.box.x, y + glyph.box.y, glyph.box.w, glyph.box.h});
    }
    pen += glyph.advance;
  }
  return changed.clipped();
}

int StrokeFont::width(std::string_view text) const {
  int w = 0;
  for (const char ch : text) {
    const Glyph& glyph = glyphs_[static_cast<unsigned char>(ch)];
    if (glyph.present) {
      w += glyph.advance;
    }
  }
  return w;
}

}  // namespace rsvp::pc
