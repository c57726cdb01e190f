#include "session/session.h"

#include <stdexcept>
#include <utility>

#include "clock/wait_bounds.h"

namespace rsvp::session {

experiment::TimingLog::Now interval_clock(clock::TickSource& ticks, bool virtual_clock) {
  if (virtual_clock) {
    return [&ticks] { return clock::duration_of(ticks.now()).count(); };
  }
  return clock::monotonic_raw_ns;
}

Session::Session(const SessionPlatform& platform, experiment::RunState& state)
    : state_(state),
      interval_now_(interval_clock(platform.ticks, platform.virtual_clock)),
      clock_(platform.ticks, platform.time_of_day),
      pc_(platform.backend, clock_, platform.fonts.stroke, platform.fonts.text,
          platform.transcript) {
  clock_.set_poll_hook(pc::poll_hook(platform.backend, pc_.keys()));
  if (platform.observer != nullptr) {
    pc_.add_watcher(platform.observer);
  }
}

experiment::TimingLog& Session::time_intervals(std::FILE* log,
                                               std::optional<double> frame_period_ns,
                                               base::OutputWatch::Report report) {
  if (timing_) {
    throw std::logic_error("the timed intervals are counted once");
  }
  timing_.emplace(log, state_.label, interval_now_, frame_period_ns, std::move(report));
  clock_.add_listener(&*timing_);
  return *timing_;
}

void Session::keep_record(std::string path, experiment::SessionFacts facts, std::FILE* diagnostics,
                          int lock_fd, experiment::RecordWrites writes) {
  if (!timing_) {
    throw std::logic_error("a session record needs the timed intervals counted");
  }
  record_.emplace(std::move(path), std::move(facts), clock_, *timing_, diagnostics, lock_fd,
                  writes);
  record_->tell_writes([this](const std::string& text) { events_.record_written(text); });
  events_.add(&*record_);
}

int Session::run(experiment::RunFiles files, std::FILE* diagnostics) {
  const int status =
      experiment::run_experiment(pc_, std::move(files), state_, diagnostics, &events_);
  return record_ && record_->final_write_failed() ? 1 : status;
}

}  // namespace rsvp::session
