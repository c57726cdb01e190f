// An emulated PC on the virtual clock with a scripted keyboard, for testing
// what the participant sees without a whole run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "clock/tick_source.h"
#include "experiment/timing_label.h"
#include "pc/backend.h"
#include "pc/pc.h"
#include "pc/run_ended.h"

namespace rsvp::testing {

class ScriptedBackend : public pc::Backend {
 public:
  std::string keys;  // fed one at a time when a key is awaited
  std::size_t next = 0;
  std::function<void(const pc::Frame&, const pc::Rect&)> on_show;

  void show(const pc::Frame& image, const pc::Rect& changed) override {
    if (on_show) {
      on_show(image, changed);
    }
  }
  void wait_for_key(pc::KeyQueue& queue) override {
    if (next >= keys.size()) {
      throw pc::RunEnded("script ended");
    }
    queue.push(static_cast<std::uint8_t>(keys[next++]));
  }
};

struct PcFixture {
  clock::VirtualTickSource ticks;
  clock::Clock clock{ticks, 0};
  ScriptedBackend backend;
  pc::StrokeFont stroke = pc::StrokeFont::load();
  pc::TextFont text = pc::TextFont::load();
  std::FILE* transcript = std::tmpfile();
  pc::Pc pc{backend, clock, stroke, text, transcript};
  experiment::TimingLabel label;  // what the screens say they time

  PcFixture() { clock.start_clock(); }
  ~PcFixture() { std::fclose(transcript); }
};

}  // namespace rsvp::testing
