// A trace of every platform call: one line per call with the tick number since
// start_clock, e.g. "2500 outtextxy 300 230 \"B\"".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "base/output_watch.h"
#include "clock/clock.h"

namespace rsvp::pc {

class Trace : public clock::ClockListener {
 public:
  // Writes to `out` (not owned); each line is flushed when written. The first
  // write that fails goes to `report`, and the trace writes nothing more.
  Trace(std::FILE* out, clock::Clock& clock, base::OutputWatch::Report report = {})
      : out_(out), clock_(clock), watch_(std::move(report)) {}

  void call(const std::string& what);

  void on_start_clock() override { call("start_clock"); }
  void on_stop_clock() override { call("stop_clock"); }
  void on_reset(std::int64_t tick) override;

  // Text in double quotes with C escapes for the characters that need them.
  static std::string quoted(std::string_view text);

 private:
  std::FILE* out_;
  clock::Clock& clock_;
  base::OutputWatch watch_;
};

}  // namespace rsvp::pc
