#include "session/observer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "base/number_text.h"
#include "pc/screen.h"

namespace rsvp::session {

using pc::black;
using pc::key_return;
using pc::KeyQueue;
using pc::red;

namespace {

constexpr const char* spec_keys[] = {"threshold", "slope", "guess", "lapse", "repetition", "seed"};

// "threshold, slope, ...", for the refusals.
const std::string known_keys = [] {
  std::string text;
  for (const char* key : spec_keys) {
    text += (text.empty() ? "" : ", ") + std::string(key);
  }
  return text;
}();

[[noreturn]] void refuse(const std::string& what) {
  throw std::invalid_argument(what);
}

double number(std::string_view key, const std::string& value, double min, double max,
              bool min_allowed, const char* range) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  const bool in_range = (v > min || (min_allowed && v == min)) && v <= max;
  if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || !in_range) {
    refuse(std::string(key) + " must be " + range + ", not \"" + value + "\"");
  }
  return v;
}

std::uint64_t whole_number(std::string_view key, const std::string& value) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
  if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0) {
    refuse(std::string(key) + " must be a whole number from 0 to 18446744073709551615, not \"" +
           value + "\"");
  }
  return v;
}

void set(ObserverSpec& spec, std::string_view key, const std::string& value) {
  constexpr double huge = 1e9;
  if (key == "threshold") {
    spec.threshold_ms = number(key, value, 0, huge, false, "a number of ms above 0");
  } else if (key == "slope") {
    spec.slope = number(key, value, 0, 1000, false, "a number above 0 and at most 1000");
  } else if (key == "guess") {
    spec.guess = number(key, value, 0, 1, true, "a number from 0 to 1");
  } else if (key == "lapse") {
    spec.lapse = number(key, value, 0, 1, true, "a number from 0 to 1");
  } else if (key == "repetition") {
    spec.repetition = number(key, value, 0, 1, true, "a number from 0 to 1");
  } else if (key == "seed") {
    spec.seed = whole_number(key, value);
  } else {
    refuse("unknown key \"" + std::string(key) + "\" (the keys are " + known_keys + ")");
  }
}

// The shortest text that reads back as the same number.
std::string format_number(double v) {
  return base::shortest_text(v);
}

}  // namespace

std::span<const char* const> observer_spec_keys() {
  return spec_keys;
}

std::string ObserverSpec::text() const {
  return "threshold=" + format_number(threshold_ms) + ",slope=" + format_number(slope) +
         ",guess=" + format_number(guess) + ",lapse=" + format_number(lapse) +
         ",repetition=" + format_number(repetition) + ",seed=" + std::to_string(seed);
}

ObserverSpec parse_observer_spec(std::string_view spec) {
  ObserverSpec result;
  std::vector<std::string> given;
  while (!spec.empty()) {
    const std::size_t comma = spec.find(',');
    const std::string_view pair = spec.substr(0, comma);
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      refuse("\"" + std::string(pair) + "\" is not key=value (the keys are " + known_keys + ")");
    }
    const std::string key(pair.substr(0, eq));
    if (std::find(given.begin(), given.end(), key) != given.end()) {
      refuse(key + " is given twice");
    }
    given.push_back(key);
    set(result, key, std::string(pair.substr(eq + 1)));
  }
  if (result.guess + result.lapse > 1) {
    refuse("lapse must be at most 1 - guess (" + format_number(1 - result.guess) + "), not " +
           format_number(result.lapse));
  }
  return result;
}

double report_probability(const ObserverSpec& spec, double shown_ms) {
  const double d = std::max(shown_ms, 0.0);
  const double seen = 1 - std::exp(-std::pow(d / spec.threshold_ms, spec.slope));
  return spec.guess + (1 - spec.guess - spec.lapse) * seen;
}

Observer::Observer(const ObserverSpec& spec) : spec_(spec), random_(spec.seed) {}

double Observer::uniform() {
  // The top 53 bits: a number in [0, 1) the same on every platform.
  return static_cast<double>(random_() >> 11) * 0x1.0p-53;
}

void Observer::on_drawn(int x, int y, std::string_view text, int colour) {
  for (Shown& item : screen_) {
    if (!item.erased && item.x == x && item.y == y && item.text == text) {
      item.erased = true;  // erased in black, or drawn over in another colour
    }
  }
  if (colour != black) {
    screen_.push_back(Shown{x, y, std::string(text), colour, -1, false});
  }
}

void Observer::on_cleared() {
  for (Shown& item : screen_) {
    item.erased = true;
  }
}

void Observer::on_visible(std::int64_t ns) {
  for (const Shown& item : screen_) {
    if (item.erased && item.since_ns >= 0) {
      seen(item, ns);
    }
  }
  std::erase_if(screen_, [](const Shown& item) { return item.erased; });
  for (Shown& item : screen_) {
    if (item.since_ns < 0) {
      item.since_ns = ns;
    }
  }
}

void Observer::seen(const Shown& item, std::int64_t until_ns) {
  if (item.colour != red || item.text.size() != 1) {
    return;
  }
  const char c = item.text[0];
  const std::int64_t shown_ns = until_ns - item.since_ns;
  const bool repeated = stream_.find(c) != std::string::npos;
  double p = report_probability(spec_, static_cast<double>(shown_ns) / 1e6);
  if (repeated) {
    p *= 1 - spec_.repetition;
  }
  const bool reported = uniform() < p;
  stream_ += c;
  if (reported) {
    reports_ += c;
  }
  sightings_.push_back(Sighting{c, shown_ns, repeated, reported});
}

void Observer::wait_for_key(KeyQueue& keys) {
  for (const char c : reports_) {
    keys.push(static_cast<std::uint8_t>(c));
  }
  keys.push(key_return);
  stream_.clear();
  reports_.clear();
}

}  // namespace rsvp::session
