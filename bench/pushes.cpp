#include "pushes.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "clock/wait_bounds.h"
#include "experiment/screens/stream.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace rsvp::bench {

namespace {

// Draws the character in `colour` and pushes the changed rectangle or the
// whole frame; returns the microseconds both took.
double draw_and_push(pc::Backend& backend, const pc::StrokeFont& font, pc::Frame& frame,
                     std::uint8_t colour, bool whole) {
  const std::int64_t t0 = clock::monotonic_raw_ns();
  const pc::Rect changed =
      font.draw(frame, experiment::stream_x, experiment::stream_y, "B", colour);
  backend.show(frame, whole ? pc::whole_screen : changed.clipped());
  return static_cast<double>(clock::monotonic_raw_ns() - t0) / 1000.0;
}

// The backend's part of the poll hook, which the clock calls once per tick:
// called a little over a tick apart, so that it does its work every time.
Stats between_polls_cost(pc::Backend& backend, int reps) {
  pc::KeyQueue keys;
  std::vector<double> us;
  for (int i = 0; i < reps; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(1100));
    const std::int64_t t0 = clock::monotonic_raw_ns();
    backend.between_polls(keys);
    us.push_back(static_cast<double>(clock::monotonic_raw_ns() - t0) / 1000.0);
  }
  return stats_of(us);
}

}  // namespace

PushFigures bench_pushes(const char* name, pc::Backend& backend, const pc::StrokeFont& font,
                         int reps) {
  pc::Frame frame;
  backend.open_graphics();
  backend.show(frame, pc::whole_screen);
  std::vector<double> draw[2], erase[2];
  for (int i = 0; i < 2 * reps; ++i) {  // the two pushes alternate
    const bool whole = i % 2 == 1;
    draw[whole].push_back(draw_and_push(backend, font, frame, pc::green, whole));
    erase[whole].push_back(draw_and_push(backend, font, frame, pc::black, whole));
  }
  return {name,
          stats_of(draw[0]),
          stats_of(draw[1]),
          stats_of(erase[0]),
          stats_of(erase[1]),
          between_polls_cost(backend, reps)};
}

void print_pushes_header(std::FILE* out) {
  std::fprintf(out, "Drawing a letter (draw + push, erase + push; us median/p99)\n");
  std::fprintf(out, "  %-18s %-6s %17s %17s %12s\n", "backend", "", "changed rect", "full frame",
               "full/rect");
}

void print_pushes(std::FILE* out, const PushFigures& f) {
  const struct {
    const char* what;
    const Stats& rect;
    const Stats& full;
  } rows[] = {{"draw", f.draw_rect_us, f.draw_full_us},
              {"erase", f.erase_rect_us, f.erase_full_us}};
  for (const auto& r : rows) {
    std::fprintf(out, "  %-18s %-6s %8.2f /%7.2f %8.2f /%7.2f %5.1fx /%4.1fx\n", f.backend, r.what,
                 r.rect.median, r.rect.p99, r.full.median, r.full.p99,
                 r.full.median / r.rect.median, r.full.p99 / r.rect.p99);
  }
  std::fprintf(
      out, "  %-18s between polls, once per tick (the poll hook's backend part): %.2f / %.2f us\n",
      f.backend, f.between_polls_us.median, f.between_polls_us.p99);
}

}  // namespace rsvp::bench
