#include "session/observed_session.h"

#include "pc/backends/headless.h"

namespace rsvp::session {

ObservedSession::ObservedSession(const ObserverSpec& observer, std::time_t time_of_day,
                                 const Fonts& fonts, experiment::RunState& state)
    : observer_(observer),
      backend_(std::make_unique<pc::HeadlessBackend>(observer_)),
      session_({.ticks = ticks_,
                .virtual_clock = true,
                .time_of_day = time_of_day,
                .backend = *backend_,
                .fonts = fonts,
                .observer = &observer_},
               state) {}

ObservedSession::~ObservedSession() = default;

}  // namespace rsvp::session
