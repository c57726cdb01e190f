// Where a headless run's keys come from when no one types: a key script or a
// simulated participant.
#pragma once

#include "pc/keyboard.h"

namespace rsvp::pc {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // A key is awaited and `keys` is empty: puts at least one key into it, or
  // throws RunEnded when no key can come any more.
  virtual void wait_for_key(KeyQueue& keys) = 0;
};

}  // namespace rsvp::pc
