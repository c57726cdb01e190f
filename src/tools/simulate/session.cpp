#include "tools/simulate/session.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "clock/clock.h"
#include "clock/tick_source.h"
#include "experiment/driver.h"
#include "experiment/run_state.h"
#include "pc/backends/headless.h"
#include "pc/interrupt.h"
#include "pc/pc.h"

namespace rsvp::tools {

namespace {

// The run's stderr, kept in memory.
class Diagnostics {
 public:
  Diagnostics() : file_(::open_memstream(&buffer_, &size_)) {}
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;
  ~Diagnostics() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
    std::free(buffer_);
  }
  std::FILE* file() { return file_ != nullptr ? file_ : stderr; }
  std::string text() {
    if (file_ == nullptr) {
      return {};
    }
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

std::string read_whole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

SessionOutcome run_session(const SessionSetup& setup, const Fonts& fonts) {
  clock::VirtualTickSource ticks;
  clock::Clock clock(ticks, setup.time_of_day);
  pc::Observer observer(setup.observer);
  pc::HeadlessBackend backend(observer, "");
  pc::Pc pc(backend, clock, fonts.stroke, fonts.text, nullptr);
  pc.add_watcher(&observer);
  clock.set_poll_hook(pc::check_interrupt);

  SessionOutcome outcome;
  Diagnostics diagnostics;
  experiment::RunState state;
  const bool in_memory = setup.results.empty();
  outcome.status =
      experiment::run_experiment(pc, setup.trials, setup.results, state, diagnostics.file(),
                                 in_memory ? &outcome.result_lines : nullptr);
  if (!in_memory) {
    outcome.result_lines = read_whole(setup.results);
  }
  outcome.ticks = ticks.now();
  outcome.lett2_time = state.lett2_time;
  outcome.lett3_time = state.lett3_time;
  outcome.diagnostics = diagnostics.text();
  return outcome;
}

}  // namespace rsvp::tools
