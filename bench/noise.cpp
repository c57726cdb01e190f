/*
 * Spins on the raw monotonic clock for a given time and treats any long gap between two reads as
 * the machine holding the thread up, then prints the rate and the longest gap.
 */
#include "noise.h"

#include <cstdint>

#include "clock/wait_bounds.h"

namespace rsvp::bench {

Noise measure_noise(double seconds) {
  Noise n;
  n.seconds = seconds;
  const std::int64_t start = clock::monotonic_raw_ns();
  const auto end = start + static_cast<std::int64_t>(seconds * 1e9);
  std::int64_t longest = 0;
  // The gap that crosses the end is still counted, so a hold-up there is not lost.
  for (std::int64_t previous = start, now = start; now < end; previous = now) {
    now = clock::monotonic_raw_ns();
    const std::int64_t gap = now - previous;
    // Strictly more: a gap of exactly 10,000 ns does not count.
    n.gaps_over_10us += gap > 10'000 ? 1 : 0;
    longest = gap > longest ? gap : longest;
  }
  n.longest_gap_us = static_cast<double>(longest) / 1000.0;
  return n;
}

void print_noise(std::FILE* out, const Noise& n) {
  std::fprintf(out,
               "Machine noise: a thread spinning on the clock for %.0f s was held up %.0f times "
               "per second by more than 10 us, at most %.0f us\n",
               n.seconds, static_cast<double>(n.gaps_over_10us) / n.seconds, n.longest_gap_us);
}

}  // namespace rsvp::bench
