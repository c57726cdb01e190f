#include "pc/interrupt.h"
#include "base/diagnostic.h"

#include <csignal>
#include <cstring>
#include <string>

#include "pc/run_ended.h"

namespace rsvp::pc {

namespace {

volatile std::sig_atomic_t pending = 0;
constexpr int window_closed = -1;
constexpr int display_lost = -2;
constexpr int window_destroyed = -3;

extern "C" void record_signal(int signal_number) {
  pending = signal_number;
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = record_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns with EINTR
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(sig, &action, nullptr);
  }
}

int pending_interrupt() {
  return pending;
}

void request_interrupt_window_closed() {
  pending = window_closed;
}

void request_interrupt_display_lost() {
  pending = display_lost;
}

void request_interrupt_window_destroyed() {
  pending = window_destroyed;
}

void clear_interrupt() {
  pending = 0;
}

void check_interrupt() {
  const int sig = pending;
  if (sig == 0) {
    return;
  }
  if (sig == window_closed) {
    throw RunEnded(base::diagnostic("the run was ended: the window was closed"),
                   RunEnded::Reason::window_closed);
  }
  if (sig == display_lost) {
    throw RunEnded(base::diagnostic("the run was ended: the display connection was lost"));
  }
  if (sig == window_destroyed) {
    throw RunEnded(
        base::diagnostic("the run was ended: the window was destroyed by another program"),
        RunEnded::Reason::window_closed);
  }
  const char* name = sig == SIGINT    ? "SIGINT"
                     : sig == SIGTERM ? "SIGTERM"
                     : sig == SIGHUP  ? "SIGHUP"
                                      : strsignal(sig);
  const char* how = sig == SIGINT ? " (Ctrl+C)" : "";
  throw RunEnded(base::diagnostic(std::string("the run was ended by ") + name + how),
                 RunEnded::Reason::signal, name);
}

}  // namespace rsvp::pc
