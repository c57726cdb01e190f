// What outlives a block: the two letter durations, the serial number, the
// generator, and the label of what is timed now. The program owns one and
// passes it down.
#pragma once

#include <cstdint>

#include "experiment/generator.h"
#include "experiment/timing_label.h"

namespace rsvp::experiment {

struct RunState {
  std::int16_t lett2_time = 160;
  std::int16_t lett3_time = 160;
  std::int16_t id = 0;
  Generator generator;
  TimingLabel label;
};

}  // namespace rsvp::experiment
