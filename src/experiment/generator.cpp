#include "experiment/generator.h"

namespace rsvp::experiment {

int Generator::rand() {
  state_ = state_ * 22695477u + 1u;
  return static_cast<int>((state_ >> 16) & 0x7FFFu);
}

int Generator::random(int n) {
  // 32-bit signed product, wrapping as the original long arithmetic would.
  const auto product =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(rand()) * static_cast<std::uint32_t>(n));
  return static_cast<int>(product / 32768);
}

void shuffle_order(Generator& generator, int num_trials, int* shuffle) {
  for (int i = 0; i < num_trials; ++i) {
    shuffle[i] = i;
  }
  // The partner is drawn from the whole range, not from i onwards.
  for (int i = 0; i < num_trials; ++i) {
    const int dest = generator.random(num_trials);
    const int held = shuffle[i];
    shuffle[i] = shuffle[dest];
    shuffle[dest] = held;
  }
}

}  // namespace rsvp::experiment
