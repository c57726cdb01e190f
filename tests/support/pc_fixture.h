// An emulated PC on the virtual clock with a scripted keyboard, for testing
// what the participant sees without a whole run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "clock/tick_source.h"
#include "display/backend.h"
#include "display/pc.h"
#include "display/run_abort.h"

namespace rsvp::testing {

class ScriptedBackend : public display::Backend {
 public:
  std::string keys;  // fed one at a time when a key is awaited
  std::size_t next = 0;
  std::function<void(const display::Frame&, const display::Rect&)> on_show;

  void show(const display::Frame& image, const display::Rect& changed) override {
    if (on_show) {
      on_show(image, changed);
    }
  }
  void wait_for_key(display::KeyQueue& queue) override {
    if (next >= keys.size()) {
      throw display::RunAborted(display::RunAborted::Where::stderr_, "script ended");
    }
    queue.push(static_cast<std::uint8_t>(keys[next++]));
  }
};

struct PcFixture {
  clock::VirtualTickSource ticks;
  clock::Clock clock{ticks, 0};
  ScriptedBackend backend;
  display::StrokeFont stroke = display::StrokeFont::load();
  display::TextFont text = display::TextFont::load();
  std::FILE* transcript = std::tmpfile();
  display::Pc pc{backend, clock, stroke, text, transcript};

  PcFixture() { clock.start_clock(); }
  ~PcFixture() { std::fclose(transcript); }
};

}  // namespace rsvp::testing
