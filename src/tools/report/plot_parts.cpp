#include "tools/report/plot_parts.h"

#include <cstdio>

#include <cmath>

#include "tools/report/figures.h"

namespace rsvp::tools::report {

std::string formatted(const char* f, double v) {
  char text[64];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

void plot_area(plstream& p, double x0, double x1, double y0, double y1, double bottom) {
  p.col0(ink);
  p.schr(0, 1.0);
  p.vpor(0.1, 0.97, bottom, 0.78);
  p.wind(x0, x1, y0, y1);
}

void titles(plstream& p, const std::string& title, const std::string& subtitle,
            const std::string& second_subtitle) {
  p.col0(ink);
  p.schr(0, 1.25);
  p.mtex("t", 5.4, 0.5, 0.5, title.c_str());
  p.col0(grey);
  // Smaller for a long line, so that it stays within the page.
  auto line = [&p](double disp, const std::string& text) {
    const double scale = text.size() > 80 ? 0.9 * 80 / text.size() : 0.9;
    p.schr(0, scale);
    p.mtex("t", disp * 0.9 / scale, 0.5, 0.5, text.c_str());
  };
  // Close under the title, so that a second line clears a legend's upper row.
  line(5.6, subtitle);
  line(4.2, second_subtitle);
  p.col0(ink);
  p.schr(0, 1.0);
}

namespace {

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;  // inside a UTF-8 character
}

}  // namespace

std::vector<std::string> wrapped(const std::string& line, std::size_t width,
                                 const std::string& indent) {
  std::vector<std::string> lines;
  std::string rest = line;
  while (rest.size() > width && width > indent.size()) {
    std::size_t cut = rest.rfind(' ', width);
    const std::size_t lead = lines.empty() ? rest.find_first_not_of(' ') : indent.size();
    if (cut == std::string::npos || cut <= lead) {
      cut = width;  // no space to break at: the word is broken, between characters
      while (cut > lead + 1 && is_continuation(rest[cut])) {
        --cut;
      }
      while (cut < rest.size() && is_continuation(rest[cut])) {
        ++cut;  // a character wider than the room left goes whole
      }
    }
    lines.push_back(rest.substr(0, cut));
    const std::size_t next = rest.find_first_not_of(' ', cut);
    rest = indent + (next == std::string::npos ? "" : rest.substr(next));
  }
  lines.push_back(rest);
  return lines;
}

void legend_rows(plstream& p, const std::vector<LegendEntry>& entries, int columns) {
  const auto n = static_cast<PLINT>(entries.size());
  const PLINT rows = (n + columns - 1) / columns;
  std::vector<PLINT> opts, colours, styles, symbol_numbers(n, 1);
  std::vector<PLFLT> widths(n, 2.5), symbol_scales(n, 1.0);
  std::vector<const char*> texts, symbols;
  for (const LegendEntry& e : entries) {
    opts.push_back(e.line ? PL_LEGEND_LINE : (e.glyph.empty() ? PL_LEGEND_NONE : PL_LEGEND_SYMBOL));
    colours.push_back(e.colour);
    styles.push_back(e.dashed ? 2 : 1);
    texts.push_back(e.text.c_str());
    symbols.push_back(e.glyph.c_str());
  }
  PLFLT width = 0, height = 0;
  p.schr(0, 0.9);
  p.legend(&width, &height, PL_LEGEND_ROW_MAJOR, PL_POSITION_TOP | PL_POSITION_OUTSIDE, 0, 0.01,
           0.05, 0, ink, 1, rows, columns, n, opts.data(), 0.8, 1.0, 1.6, 0, colours.data(),
           texts.data(), nullptr, nullptr, nullptr, nullptr, colours.data(), styles.data(),
           widths.data(), colours.data(), symbol_scales.data(), symbol_numbers.data(),
           symbols.data());
  p.schr(0, 1.0);
}

void rectangle(plstream& p, double x0, double x1, double y0, double y1, int colour) {
  PLFLT x[4] = {x0, x1, x1, x0};
  PLFLT y[4] = {y0, y0, y1, y1};
  p.col0(colour);
  p.fill(4, x, y);
}

void dashed_vertical(plstream& p, double x, double y0, double y1, int colour) {
  p.col0(colour);
  p.lsty(2);
  p.join(x, y0, x, y1);
  p.lsty(1);
}

void dashed_horizontal(plstream& p, double y, double x0, double x1, int colour) {
  p.col0(colour);
  p.lsty(2);
  p.join(x0, y, x1, y);
  p.lsty(1);
}

void markers(plstream& p, const std::vector<PLFLT>& x, const std::vector<PLFLT>& y, Marker shape,
             int colour, double radius_mm) {
  // World units per millimetre, so that a marker is round whatever the axes.
  PLFLT page_x0, page_x1, page_y0, page_y1, vp_x0, vp_x1, vp_y0, vp_y1, w_x0, w_x1, w_y0, w_y1;
  p.gspa(page_x0, page_x1, page_y0, page_y1);
  p.gvpd(vp_x0, vp_x1, vp_y0, vp_y1);
  p.gvpw(w_x0, w_x1, w_y0, w_y1);
  const double rx = radius_mm * (w_x1 - w_x0) / ((page_x1 - page_x0) * (vp_x1 - vp_x0));
  const double ry = radius_mm * (w_y1 - w_y0) / ((page_y1 - page_y0) * (vp_y1 - vp_y0));
  const int corners = shape == Marker::filled_square ? 4 : 32;
  const double turn = shape == Marker::filled_square ? M_PI / 4 : 0;
  const double scale = shape == Marker::filled_square ? M_SQRT2 * 0.9 : 1.0;
  p.col0(colour);
  p.width(1.5);
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::vector<PLFLT> px, py;
    for (int k = 0; k <= corners; ++k) {
      const double a = turn + 2 * M_PI * k / corners;
      px.push_back(x[i] + scale * rx * std::cos(a));
      py.push_back(y[i] + scale * ry * std::sin(a));
    }
    if (shape == Marker::open_circle) {
      p.line(corners + 1, px.data(), py.data());
    } else {
      p.fill(corners, px.data(), py.data());
    }
  }
  p.width(1);
}

}  // namespace rsvp::tools::report
