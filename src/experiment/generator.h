// The program's own pseudo-random generator, bit-exact to the run time it was
// written for: a 32-bit linear congruential state, rand() giving bits 16..30.
#pragma once

#include <cstdint>
#include <ctime>

namespace rsvp::experiment {

class Generator {
 public:
  // State = seed, upper 16 bits 0.
  void srand(std::uint16_t seed) { state_ = seed; }
  // State = state * 22695477 + 1 (mod 2^32); returns (state >> 16) & 0x7FFF.
  int rand();
  // (rand() * n) / 32768 in 32-bit signed arithmetic: 0..n-1 for n >= 1.
  int random(int n);
  // srand with the low 16 bits of the time of day in seconds.
  void randomize(std::time_t time_of_day) {
    srand(static_cast<std::uint16_t>(static_cast<std::uint64_t>(time_of_day) & 0xFFFFu));
  }
  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_ = 1;
};

// A block's presentation order: shuffle[i] = i, then for each i in turn swap
// shuffle[i] with shuffle[random(num_trials)]. Fills shuffle[0..num_trials).
void shuffle_order(Generator& generator, int num_trials, int* shuffle);

}  // namespace rsvp::experiment
