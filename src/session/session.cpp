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

Session::Session(clock::TickSource& ticks, std::optional<std::time_t> time_of_day,
                 pc::Backend& backend, const Fonts& fonts, std::FILE* transcript,
                 experiment::RunState& state)
    : state_(state),
      clock_(ticks, time_of_day),
      pc_(backend, clock_, fonts.stroke, fonts.text, transcript) {
  clock_.set_poll_hook(pc::poll_hook(backend, pc_.keys()));
}

experiment::TimingLog& Session::time_intervals(std::FILE* log, experiment::TimingLog::Now now,
                                               std::optional<double> frame_period_ns,
                                               base::OutputWatch::Report report) {
  if (timing_) {
    throw std::logic_error("the timed intervals are counted once");
  }
  timing_.emplace(log, state_.label, std::move(now), frame_period_ns, std::move(report));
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
  return experiment::run_experiment(pc_, std::move(files), state_, diagnostics, &events_);
}

}  // namespace rsvp::session
