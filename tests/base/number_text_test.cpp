// shortest_text writes what std::to_chars writes: the observer's spec in a
// session record must read the same from the native and the web build, and
// the web build's C++ library has no floating-point to_chars to compare with.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/number_text.h"

namespace rsvp::base {
namespace {

std::string to_chars_text(double v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

TEST(ShortestText, EqualsToCharsOnTheValuesOfObserversAndTheirEdges) {
  const double cases[] = {0.0,
                          -0.0,
                          90,
                          1200,
                          0.25,
                          0.1,
                          1.0 / 3,
                          1e-7,
                          1e15,
                          1e16,
                          1e21,
                          1e22,
                          123456789012.0,
                          1e-5,
                          0.0001,
                          0.02,
                          -2.5,
                          5e-324,
                          std::numeric_limits<double>::max(),
                          1e100,
                          1.5e-10,
                          100000,
                          999999.5,
                          0.000123,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double v : cases) {
    SCOPED_TRACE(to_chars_text(v));
    EXPECT_EQ(shortest_text(v), to_chars_text(v));
  }
}

TEST(ShortestText, EqualsToCharsOnRandomDoublesOfEveryMagnitude) {
  std::mt19937_64 random(22);
  int differing = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) {
      continue;
    }
    // Also values of a few digits, as options are typed.
    const double typed = std::round(std::fmod(std::fabs(v), 1e6)) / std::pow(10, i % 7);
    for (double x : {v, typed}) {
      if (shortest_text(x) != to_chars_text(x) && ++differing <= 5) {
        ADD_FAILURE() << to_chars_text(x) << " written as " << shortest_text(x);
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace rsvp::base
