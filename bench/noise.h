// How often the machine holds up a spinning thread: what bounds the lateness
// of any busy wait on it, ours included.
#pragma once

#include <cstdio>

namespace rsvp::bench {

struct Noise {
  double seconds = 0;
  long gaps_over_10us = 0;  // between two consecutive clock reads
  double longest_gap_us = 0;
};

Noise measure_noise(double seconds);
void print_noise(std::FILE* out, const Noise& n);

}  // namespace rsvp::bench
