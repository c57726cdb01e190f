#include "tools/report/figures.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/report/plot_parts.h"

namespace rsvp::tools::report {

namespace {

// clang-format off
constexpr PLINT palette[][3] = {
    {255, 255, 255}, {0, 0, 0},       {31, 119, 180}, {230, 120, 20},
    {222, 222, 222}, {130, 130, 130}, {44, 160, 44},  {214, 39, 40},
};
// clang-format on

// Pixels of a PNG and SVG figure; the PDF's pages are A4 landscape in points.
constexpr PLINT figure_width_px = 1200, figure_height_px = 800;
constexpr PLINT pdf_width_pt = 842, pdf_height_pt = 595;
constexpr std::size_t summary_lines_per_page = 30;
// The bytes of a summary line that fit across the page; a longer one wraps.
// At the summary's character size about 105 characters of ordinary text fit
// the A4 page; 96 leave room for wide letters (W, M).
constexpr std::size_t summary_line_bytes = 96;

}  // namespace

void draw_final_durations(plstream& p, const std::vector<Session>& sessions) {
  std::vector<PLFLT> x2, y2, x3, y3;
  double low = experiment::first_letter_ticks, high = experiment::first_letter_ticks;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const auto& trials = sessions[i].result.trials;
    const double two =
        (trials.empty() ? experiment::first_letter_ticks : trials.back().lett2_after_ticks) *
        tick_ms;
    const double three =
        (trials.empty() ? experiment::first_letter_ticks : trials.back().lett3_after_ticks) *
        tick_ms;
    x2.push_back(i + 0.92);
    y2.push_back(two);
    x3.push_back(i + 1.08);
    y3.push_back(three);
    low = std::min({low, two, three});
    high = std::max({high, two, three});
  }
  const bool many = sessions.size() > 6;
  const double y0 = std::floor((low - 15) / 20) * 20, y1 = std::ceil((high + 25) / 20) * 20;
  const double x1 = sessions.size() + 0.6;
  plot_area(p, 0.4, x1, y0, y1, many ? 0.3 : 0.13);
  dashed_horizontal(p, experiment::first_letter_ticks * tick_ms, 0.4, x1, grey);
  markers(p, x2, y2, Marker::filled_circle, blue, 2.4);
  markers(p, x3, y3, Marker::filled_square, orange, 2.4);
  p.col0(ink);
  p.box("bc", 0, 0, "bcnstv", 0, 0);
  int early = 0;
  p.schr(0, many ? 0.8 : 1.0);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const bool complete = sessions[i].result.complete;
    early += complete ? 0 : 1;
    const std::string label = sessions[i].result.name + (complete ? "" : " *");
    const double at = (i + 0.6) / (sessions.size() + 0.2);
    p.mtex(many ? "bv" : "b", 1.2, at, many ? 1.0 : 0.5, label.c_str());
  }
  p.schr(0, 1.0);
  p.lab("", "Letter duration after the last trial (ms)", "");
  std::string subtitle =
      std::to_string(sessions.size()) + (sessions.size() == 1 ? " session" : " sessions");
  if (early > 0) {
    subtitle += "; * ended early (" + std::to_string(early) + ")";
  }
  titles(p, "Letter durations each session ended with", subtitle);
  legend_rows(p,
              {{"two-target (lett2_time)", blue, false, filled_circle},
               {"three-target (lett3_time)", orange, false, filled_square},
               {"the start: " + formatted("%.1f", experiment::first_letter_ticks * tick_ms) +
                    " ms (" + std::to_string(experiment::first_letter_ticks) + " ticks)",
                grey, true, "", true}},
              2);
}

namespace {

// The smallest of 1, 2, 5 times a power of ten that is at least `v`.
double nice_extent(double v) {
  const double decade = std::pow(10, std::floor(std::log10(v)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * decade >= v) {
      return m * decade;
    }
  }
  return 10 * decade;
}

std::vector<PLFLT> onset_errors(const Session& s) {
  std::vector<PLFLT> errors;
  for (const auto& [key, trial] : s.timing->trials) {
    errors.insert(errors.end(), trial.letter_onset_error_us.begin(),
                  trial.letter_onset_error_us.end());
  }
  return errors;
}

}  // namespace

void draw_onset_errors(plstream& p, const Session& s) {
  std::vector<PLFLT> errors = onset_errors(s);
  double largest = 1;
  int off = 0;  // letters more than a millisecond off their schedule
  for (const double e : errors) {
    largest = std::max(largest, std::fabs(e) * 1.05);
    off += std::fabs(e) > 1000 ? 1 : 0;
  }
  // Microseconds while they stay below a thousand, else milliseconds, so that
  // the axis never needs a power of ten.
  const bool in_ms = largest >= 1000;
  for (PLFLT& e : errors) {
    e /= in_ms ? 1000 : 1;
  }
  const double extent = nice_extent(in_ms ? largest / 1000 : largest);
  const int bins = 41;  // odd: zero falls in the middle of a bin
  const double width = 2 * extent / bins;
  std::vector<PLFLT> counts(bins, 0);
  for (const double e : errors) {
    ++counts[std::clamp(static_cast<int>(std::floor((e + extent) / width)), 0, bins - 1)];
  }
  const double top = std::max(1.0, *std::max_element(counts.begin(), counts.end())) * 1.1;
  plot_area(p, -extent, extent, 0, top);
  const int colour = s.timing->frame_locked ? orange : blue;
  for (int b = 0; b < bins; ++b) {
    if (counts[b] > 0) {
      rectangle(p, -extent + b * width, -extent + (b + 1) * width, 0, counts[b], colour);
    }
  }
  p.col0(ink);
  p.sxax(6, 0);  // the numbers as they are, never scaled by a factor beside the label
  p.syax(6, 0);
  p.box("bcnst", 0, 0, "bcnstv", 0, 0);
  const std::string x_label = std::string("Letter onset error (") + (in_ms ? "ms" : "\xc2\xb5s") +
                              "): onset minus (previous onset + nominal durations)";
  p.lab(x_label.c_str(), "Letters", "");
  const std::string kind = s.timing->frame_locked ? "frame-locked" : "free-running";
  titles(p, "Letter onset errors: " + s.result.name,
         kind + ", " + std::to_string(errors.size()) + " letters, " + std::to_string(off) +
             " of them more than 1 ms off their schedule",
         timing_text(s));
}

namespace {

// "fits: two-target ok, 87.6 ms [29.6, 110.7]; three-target no_fit (ceiling)".
std::string fits_text(const std::vector<StaircaseFit>& fits) {
  std::string text = "fits:";
  for (const StaircaseFit& f : fits) {
    text += std::string(f.staircase == 2 ? " two-target " : "; three-target ") +
            status_name(f.fit.status);
    if (f.fit.ok()) {
      auto end = [](const std::optional<double>& v) {
        return v ? formatted("%.1f", *v) : std::string("open");
      };
      text += ", " + formatted("%.1f", f.fit.threshold_ms) + " ms [" + end(f.fit.low_ms) + ", " +
              end(f.fit.high_ms) + "]";
    } else {
      text += " (" + f.fit.reason + ")";
    }
  }
  return text;
}

std::vector<std::string> summary_of(const Session& s, const std::vector<StaircaseFit>* fits) {
  const ResultSession& r = s.result;
  std::vector<std::string> lines;
  lines.push_back(r.name + "   " + text_of_name(r.path));
  lines.push_back("    " + std::to_string(r.lines) + " lines, " + std::to_string(r.trials.size()) +
                  " trials: " + ending_text(s));
  if (s.record) {
    lines.push_back("    trial list " + text_of_name(s.record->said.trial_list.path));
    lines.push_back("    SHA-256 " + s.record->said.trial_list.sha256);
  } else {
    lines.push_back("    no session record beside the file");
  }
  std::string timing = timing_text(s);
  if (const auto missing = trials_missing_from_timing_log(s); missing && *missing > 0) {
    timing += "; the timing log lacks " + std::to_string(*missing) + " trials";
  }
  lines.push_back("    " + (timing.empty() ? std::string("no timing log or record") : timing));
  if (!r.trials.empty()) {
    lines.push_back(
        "    letter durations after the last trial: " +
        formatted("%.1f", r.trials.back().lett2_after_ticks * tick_ms) + " ms (two-target), " +
        formatted("%.1f", r.trials.back().lett3_after_ticks * tick_ms) + " ms (three-target)");
  }
  if (fits != nullptr) {
    lines.push_back("    " + fits_text(*fits));
  }
  std::vector<std::string> fitting;
  for (const std::string& line : lines) {
    for (std::string& part : wrapped(line, summary_line_bytes, "        ")) {
      fitting.push_back(std::move(part));
    }
  }
  fitting.emplace_back();
  return fitting;
}

}  // namespace

std::vector<std::vector<std::string>> summary_pages(
    const std::vector<Session>& sessions, const std::vector<std::vector<StaircaseFit>>* fits) {
  std::vector<std::vector<std::string>> pages(1);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const std::vector<std::string> lines =
        summary_of(sessions[i], fits != nullptr ? &fits->at(i) : nullptr);
    if (pages.back().size() + lines.size() > summary_lines_per_page) {
      pages.emplace_back();  // a session's lines stay on one page
    }
    pages.back().insert(pages.back().end(), lines.begin(), lines.end());
  }
  return pages;
}

std::string file_safe(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    c = keep ? c : '_';
  }
  return safe.empty() || safe[0] == '.' ? "_" + safe : safe;
}

namespace {

void draw_summary_page(plstream& p, const std::vector<std::string>& lines, int page, int pages,
                       std::size_t sessions) {
  p.vpor(0.04, 0.98, 0.04, 0.92);
  p.wind(0, 1, 0, 1);
  p.col0(ink);
  p.schr(0, 1.3);
  std::string title =
      "rsvp report: " + std::to_string(sessions) + " session" + (sessions == 1 ? "" : "s");
  if (pages > 1) {
    title += " (" + std::to_string(page + 1) + " of " + std::to_string(pages) + ")";
  }
  p.mtex("t", 1.0, 0.0, 0.0, title.c_str());
  p.schr(0, 0.75);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double y = 1.0 - (i + 0.5) / summary_lines_per_page;
    p.ptex(0, y, 1, 0, 0, lines[i].c_str());
  }
  p.schr(0, 1.0);
}

// PLplot asks on the terminal for a device it does not have: make sure first
// that the cairo driver's file devices are installed.
void require_devices() {
  constexpr int room = 128;
  const char* menus[room];
  const char* names[room];
  const char** menu_list = menus;
  const char** name_list = names;
  int count = room;
  plgFileDevs(&menu_list, &name_list, &count);
  for (const char* wanted : {"pngcairo", "svgcairo", "pdfcairo"}) {
    bool found = false;
    for (int i = 0; i < count; ++i) {
      found = found || std::strcmp(names[i], wanted) == 0;
    }
    if (!found) {
      throw std::runtime_error(std::string("PLplot has no ") + wanted +
                               " device: install its cairo driver (Debian plplot-driver-cairo)");
    }
  }
}

// A file that PLplot is to write, made first here: PLplot ends the process
// when it cannot open its output.
void check_writable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
  std::fclose(f);
}

void open_device(plstream& p, const char* device, const std::string& path, PLINT w, PLINT h) {
  check_writable(path);
  p.sdev(device);
  p.sfnam(path.c_str());
  p.spage(0, 0, w, h, 0, 0);
  for (PLINT i = 0; i < static_cast<PLINT>(std::size(palette)); ++i) {
    p.scol0(i, palette[i][0], palette[i][1], palette[i][2]);
  }
  p.init();
}

void render(const Figure& f, const char* device, const std::string& path) {
  plstream p;
  open_device(p, device, path, figure_width_px, figure_height_px);
  p.adv(0);
  f.draw(p);
}  // the stream's end writes the file

}  // namespace

FigureFiles write_figures(const std::vector<Session>& sessions, const Analysis& analysis,
                          const std::string& dir) {
  require_devices();
  const std::string figures_dir = dir + "/figures";
  std::filesystem::create_directories(figures_dir);
  FigureFiles out;
  const std::vector<Figure> figures = make_figures(sessions, analysis);
  for (const Figure& f : figures) {
    for (const auto& [device, extension] : {std::pair{"pngcairo", ".png"}, {"svgcairo", ".svg"}}) {
      const std::string path = figures_dir + "/" + f.name + extension;
      render(f, device, path);
      out.written.push_back(path);
    }
  }
  const std::string pdf = dir + "/report.pdf";
  plstream p;
  open_device(p, "pdfcairo", pdf, pdf_width_pt, pdf_height_pt);
  const auto pages = summary_pages(sessions, &analysis.fits);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    p.adv(0);
    draw_summary_page(p, pages[i], static_cast<int>(i), static_cast<int>(pages.size()),
                      sessions.size());
  }
  for (const Figure& f : figures) {
    p.adv(0);
    f.draw(p);
  }
  out.written.push_back(pdf);
  out.pdf_pages = static_cast<int>(pages.size() + figures.size());
  return out;
}

}  // namespace rsvp::tools::report
