// A simulated participant: watches the graphics screen through the PC and
// types at its keyboard. Each red character it sees shown for d ms it reports
// with probability
//   guess + (1 - guess - lapse) * (1 - exp(-(d / threshold)^slope)),
// times (1 - repetition) when the same red character was already seen in the
// same stream. A stream is what it saw since it last typed. When a key is
// awaited it types the characters it reports, in the order seen, then RETURN;
// with nothing to report that is RETURN alone, which answers every prompt.
//
// It knows only what was drawn, in which colour, when it became visible and
// when it was erased: nothing of trials, blocks or staircases. Its choices
// come from its own generator, seeded by its `seed` key, so a session is the
// same for the same observer, trial list and time of day.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/key_source.h"
#include "pc/screen_watcher.h"

namespace rsvp::session {

struct ObserverSpec {
  double threshold_ms = 80;  // the duration at which 1 - 1/e of the reachable rate is reached
  double slope = 3;
  double guess = 0.02;      // the report rate of a letter shown for no time
  double lapse = 0.02;      // the rate at which even a long letter is missed
  double repetition = 0.3;  // the part of the rate lost by the second of two same letters
  std::uint64_t seed = 1;

  // "threshold=80,slope=3,guess=0.02,lapse=0.02,repetition=0.3,seed=1".
  std::string text() const;
};

// The keys of a spec, in the order text() writes them.
std::span<const char* const> observer_spec_keys();

// Parses comma-separated key=value pairs; a key left out keeps its default.
// Throws std::invalid_argument with one line naming the key at fault (an
// unknown key, a key given twice, a value that is not a number or out of
// range).
ObserverSpec parse_observer_spec(std::string_view spec);

// The probability of reporting a letter shown for `shown_ms`.
double report_probability(const ObserverSpec& spec, double shown_ms);

class Observer final : public pc::ScreenWatcher, public pc::KeySource {
 public:
  explicit Observer(const ObserverSpec& spec);

  void on_drawn(int x, int y, std::string_view text, int colour) override;
  void on_cleared() override;
  void on_visible(std::int64_t ns) override;
  void wait_for_key(pc::KeyQueue& keys) override;

  // Every red character seen so far, with what the observer made of it.
  struct Sighting {
    char character;
    std::int64_t shown_ns;
    bool repeated;  // the same character was seen before in its stream
    bool reported;
  };
  const std::vector<Sighting>& sightings() const { return sightings_; }

 private:
  struct Shown {
    int x, y;
    std::string text;
    int colour;
    std::int64_t since_ns;  // -1 until it is visible
    bool erased;            // erased, gone at the next on_visible
  };
  void seen(const Shown& item, std::int64_t until_ns);
  double uniform();

  ObserverSpec spec_;
  std::mt19937_64 random_;
  std::vector<Shown> screen_;
  std::string stream_;   // red characters seen since the last keys were typed
  std::string reports_;  // those of them reported
  std::vector<Sighting> sightings_;
};

}  // namespace rsvp::session
