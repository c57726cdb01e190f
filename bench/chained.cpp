/*
 * Times a row of waits on one Clock, each begun by a reset as soon as the wait before it returns.
 * Every wait is judged twice: by the polls that WatchedTicks saw the clock make, and by the raw
 * monotonic clock read around it. The results become one ChainedFigures, which the print functions
 * lay out as a table: header first, then a row per poll hook, then the footer.
 */
#include "chained.h"

#include <vector>

#include "clock/clock.h"
#include "clock/wait_bounds.h"
#include "watched_ticks.h"

namespace rsvp::bench {

ChainedFigures bench_chained(const char* hook_name, const std::function<void()>& hook, int waits,
                             std::int16_t n) {
  WatchedTicks ticks;
  clock::Clock clock(ticks, 0);
  clock.set_poll_hook(hook);
  clock.start_clock();
  clock.wait_ticks(2);  // from here on every reset follows the end of a wait
  const clock::WaitBounds bounds = clock::bounds_of(n);
  std::vector<double> late, over, disagreement;
  std::size_t inside = 0, inside_with_poll = 0;
  for (int i = 0; i < waits; ++i) {
    clock.reset();  // judged from just after its clock read, as the end is
    const std::int64_t t0 = clock::monotonic_raw_ns();
    // The tick the reset landed on. Reset at tick 40 with n = 5, the wait is due to end at tick
    // 45, so lateness is counted from there.
    const std::int64_t reset_tick = ticks.last_tick();
    const std::int64_t s0 = ticks.last_ns();
    clock.wait_while_below(n);
    const std::int64_t d = clock::monotonic_raw_ns() - t0;
    const std::int64_t by_steady = ticks.last_ns() - s0;
    disagreement.push_back(static_cast<double>(d > by_steady ? d - by_steady : by_steady - d));
    late.push_back(static_cast<double>(ticks.last_read_after(reset_tick + n)) / 1000.0);
    over.push_back(static_cast<double>(clock::overshoot_ns(bounds, d)) / 1000.0);
    inside += clock::inside(bounds, d) ? 1 : 0;
    // Only the upper bound is widened, by the gap before the last poll, because polling can notice
    // a tick late but never early.
    inside_with_poll += d > bounds.above_ns && d <= bounds.at_most_ns + ticks.last_gap_ns() ? 1 : 0;
  }
  // The divisor of both percentages, so waits must be above zero.
  const double all = static_cast<double>(waits);
  return {hook_name,
          n,
          stats_of(late),
          stats_of(over),
          100.0 * static_cast<double>(inside) / all,
          100.0 * static_cast<double>(inside_with_poll) / all,
          stats_of(disagreement)};
}

void print_chained_header(std::FILE* out, int waits, int n) {
  std::fprintf(out,
               "Waits back to back (%d of %d ticks, each reset just after the last one ended)\n",
               waits, n);
  std::fprintf(out, "  %-22s %29s %22s %8s %8s\n", "poll hook", "tick seen late us: med/p99/max",
               "overshoot us: p99/max", "inside", "+poll");
}

void print_chained(std::FILE* out, const ChainedFigures& f) {
  std::fprintf(out, "  %-22s %9.2f /%8.2f /%8.2f %11.2f /%8.2f %7.1f%% %7.1f%%\n", f.hook,
               f.lateness_us.median, f.lateness_us.p99, f.lateness_us.max, f.overshoot_us.p99,
               f.overshoot_us.max, f.inside_pct, f.inside_with_poll_pct);
}

void print_chained_footer(std::FILE* out, const ChainedFigures& f) {
  std::fprintf(out,
               "  (the judge's duration and the steady clock's, read at the same points, differ by "
               "%.0f ns p99, %.0f ns at most)\n",
               f.disagreement_ns.p99, f.disagreement_ns.max);
}

}  // namespace rsvp::bench
