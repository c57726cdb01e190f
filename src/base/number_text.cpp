#include "base/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rsvp::base {

namespace {

struct Decimal {
  std::string digits;  // no leading zero, no trailing zero but a lone "0"
  int exponent = 0;    // of the first digit
};

// The fewest significant digits that read back as `v` (v > 0, finite).
Decimal shortest_decimal(double v) {
  char buf[40];
  for (int precision = 0;; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, v);
    if (std::strtod(buf, nullptr) == v || precision >= 16) {
      break;
    }
  }
  Decimal d;
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p != '.') {
      d.digits.push_back(*p);
    }
  }
  d.exponent = std::atoi(p + 1);
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
  }
  return d;
}

std::string scientific(const Decimal& d) {
  std::string text = d.digits.substr(0, 1);
  if (d.digits.size() > 1) {
    text += "." + d.digits.substr(1);
  }
  const int e = std::abs(d.exponent);
  return text + (d.exponent < 0 ? "e-" : "e+") + (e < 10 ? "0" : "") + std::to_string(e);
}

// As to_chars writes it, a whole number in full: its exact digits.
std::string fixed(const Decimal& d, double v) {
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    return "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
  }
  if (n <= d.exponent + 1) {
    char buf[320];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  const auto whole = static_cast<std::size_t>(d.exponent + 1);
  return d.digits.substr(0, whole) + "." + d.digits.substr(whole);
}

}  // namespace

std::string shortest_text(double value) {
  const std::string sign = std::signbit(value) ? "-" : "";
  if (std::isnan(value)) {
    return sign + "nan";
  }
  if (std::isinf(value)) {
    return sign + "inf";
  }
  if (value == 0) {
    return sign + "0";
  }
  const Decimal d = shortest_decimal(std::fabs(value));
  const std::string f = fixed(d, std::fabs(value)), s = scientific(d);
  return sign + (f.size() <= s.size() ? f : s);
}

}  // namespace rsvp::base
