// A trace of every platform call: one line per call with the tick number since
// start_clock, e.g. "2500 outtextxy 300 230 \"B\"".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "clock/clock.h"

namespace rsvp::pc {

class Trace : public clock::ClockListener {
 public:
  // Writes to `out` (not owned); each line is flushed when written.
  Trace(std::FILE* out, clock::Clock& clock) : out_(out), clock_(clock) {}

  void call(const std::string& what);

  void on_start_clock() override { call("start_clock"); }
  void on_stop_clock() override { call("stop_clock"); }
  void on_reset(std::int64_t tick) override;

  // Text in double quotes with C escapes for the characters that need them.
  static std::string quoted(std::string_view text);

 private:
  std::FILE* out_;
  clock::Clock& clock_;
};

}  // namespace rsvp::pc
