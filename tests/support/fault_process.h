// The rsvp program run as a child process, for faults that a test cannot set
// up inside its own process: a file size limit, a user for whom a file or a
// directory is really unreadable or read-only (a test running as root is
// allowed everything, so the child then runs as the user "nobody"), or
// several runs started together.
#pragma once

#include <string>
#include <vector>

namespace rsvp::testing {

struct ChildRun {
  bool started = false;  // false: the child could not be set up (why in `out`)
  long pid = -1;
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;  // standard output (the transcript)
  std::string err;  // standard error
};

struct ChildLimits {
  bool unprivileged = false;  // run as "nobody" when the test runs as root
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, or -1 for none
  bool no_realtime = false;   // RLIMIT_RTPRIO and RLIMIT_MEMLOCK 0: only a privilege allows it
};

// Runs the rsvp binary with `args` and captures its output.
ChildRun run_rsvp_child(const std::vector<std::string>& args, const ChildLimits& limits);

// rsvp children that wait, once set up, until they are let go together.
class Children {
 public:
  Children();
  ~Children();  // lets go and waits for any child not waited for
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;

  // Sets up a child with `args`; it waits for go(). Returns its index.
  std::size_t start(const std::vector<std::string>& args, const ChildLimits& limits = {});
  long pid(std::size_t index) const { return static_cast<long>(pids_[index]); }
  // Lets every child set up so far go at the same moment.
  void go();
  // Lets them go if they wait yet, captures their output until they end, and
  // returns their runs in the order they were started.
  std::vector<ChildRun> wait();

 private:
  int go_[2] = {-1, -1};
  std::vector<int> pids_;
  std::vector<int> fds_;
  std::vector<ChildRun> runs_;
};

// Runs one rsvp child per element of `args`, all set up first and then let go
// at the same moment, and captures the output of each.
std::vector<ChildRun> run_rsvp_children(const std::vector<std::vector<std::string>>& args,
                                        const ChildLimits& limits = {});

// Whether the user the child runs as (see ChildLimits::unprivileged) may
// write in `dir`, checked in a child under the same limits.
bool child_can_write(const std::string& dir, bool unprivileged);

// Lowers this process's file size limit (RLIMIT_FSIZE, soft) to `bytes` for
// its lifetime, with SIGXFSZ ignored so that a write past it fails with
// EFBIG instead of ending the process; the limit before is put back.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long was_ = 0;
};

}  // namespace rsvp::testing
