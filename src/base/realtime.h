// Real-time presentation: the calling thread scheduled SCHED_FIFO and every
// page of the process locked in memory (mlockall), so that neither another
// process nor a page fault delays an onset. Each step says whether it was
// done and, when not, the system's reason (usually EPERM: no rtprio limit,
// no memlock limit, no CAP_SYS_NICE or CAP_IPC_LOCK).
#pragma once

namespace rsvp::base {

// The SCHED_FIFO priority of a real-time run: above every normal process and
// below the kernel's interrupt threads (50), as audio and presentation
// programs take it.
inline constexpr int realtime_fifo_priority = 10;

struct RealtimeOutcome {
  int schedule_error = 0;  // 0: the thread runs SCHED_FIFO
  int lock_error = 0;      // 0: the memory is locked, now and in future
  bool scheduled() const { return schedule_error == 0; }
  bool locked() const { return lock_error == 0; }
};

// Makes the calling thread SCHED_FIFO at `fifo_priority` and locks the memory.
RealtimeOutcome enter_realtime(int fifo_priority = realtime_fifo_priority);

// Back to the normal policy and unlocked memory (after a run, or in a test).
void leave_realtime();

}  // namespace rsvp::base
