// A headless session on the virtual clock with a simulated participant at the
// keyboard: the observer watches the screen through the PC and types when a
// key is awaited, and the session runs as fast as the machine computes it.
// Observed sessions share nothing but the fonts, so any number can run at
// once on threads.
#pragma once

#include <ctime>
#include <memory>

#include "clock/tick_source.h"
#include "experiment/run_state.h"
#include "pc/backend.h"
#include "session/observer.h"
#include "session/session.h"

namespace rsvp::session {

class ObservedSession {
 public:
  // The clock reads `time_of_day`; `fonts` and `state` must outlive it.
  ObservedSession(const ObserverSpec& observer, std::time_t time_of_day, const Fonts& fonts,
                  experiment::RunState& state);
  ObservedSession(const ObservedSession&) = delete;
  ObservedSession& operator=(const ObservedSession&) = delete;
  ~ObservedSession();

  Session& session() { return session_; }
  // The virtual time base: its ticks since the start are the protocol's own
  // duration.
  clock::VirtualTickSource& ticks() { return ticks_; }

 private:
  clock::VirtualTickSource ticks_;
  Observer observer_;
  std::unique_ptr<pc::Backend> backend_;  // headless, with the observer's keys
  Session session_;
};

}  // namespace rsvp::session
