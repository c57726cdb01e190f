// Ending a run from outside (Ctrl+C, SIGTERM, SIGHUP, a closed window, a lost
// display connection): the handler only records it; the run notices it at its
// next poll or key wait and leaves by RunEnded, so the ordered ending still runs.
#pragma once

namespace rsvp::pc {

// Installs handlers for SIGINT, SIGTERM and SIGHUP.
void install_interrupt_handlers();
// The signal received, or 0.
int pending_interrupt();
// Record an ending from outside that is not a signal: the window was closed;
// the connection to the display was lost; another program destroyed the
// window. Safe to call from any handler.
void request_interrupt_window_closed();
void request_interrupt_display_lost();
void request_interrupt_window_destroyed();
// Throws RunEnded saying how the run was ended, if it was.
void check_interrupt();
// Forgets a recorded interruption (tests).
void clear_interrupt();

}  // namespace rsvp::pc
