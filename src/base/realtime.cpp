#include "base/realtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <cerrno>

namespace rsvp::base {

RealtimeOutcome enter_realtime(int fifo_priority) {
  RealtimeOutcome outcome;
  sched_param param{};
  param.sched_priority = fifo_priority;
  outcome.schedule_error = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
  if (::mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
    outcome.lock_error = errno;
  }
  return outcome;
}

void leave_realtime() {
  sched_param param{};
  ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &param);
  ::munlockall();
}

}  // namespace rsvp::base
