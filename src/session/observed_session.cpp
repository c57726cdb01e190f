#include "session/observed_session.h"

#include "pc/backends/headless.h"

namespace rsvp::session {

ObservedSession::ObservedSession(const ObserverSpec& observer, std::time_t time_of_day,
                                 const Fonts& fonts, experiment::RunState& state)
    : observer_(observer),
      backend_(std::make_unique<pc::HeadlessBackend>(observer_)),
      session_(ticks_, time_of_day, *backend_, fonts, nullptr, state) {
  session_.pc().add_watcher(&observer_);
}

ObservedSession::~ObservedSession() = default;

experiment::TimingLog& ObservedSession::time_intervals() {
  return session_.time_intervals(nullptr, interval_clock(ticks_, true));
}

}  // namespace rsvp::session
