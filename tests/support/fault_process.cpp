#include "support/fault_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "support/text.h"

namespace rsvp::testing {

namespace {

constexpr uid_t nobody = 65534;

// Reads every child's two pipes until all are closed, then closes them.
void drain(std::vector<int>& fds, std::vector<std::string*>& into) {
  std::vector<pollfd> polled;
  for (const int fd : fds) {
    polled.push_back({fd, POLLIN, 0});
  }
  std::size_t open_pipes = 0;
  for (const int fd : fds) {
    open_pipes += fd >= 0 ? 1 : 0;
  }
  while (open_pipes > 0 && ::poll(polled.data(), polled.size(), -1) >= 0) {
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) {
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(polled[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(polled[i].fd);
        polled[i].fd = -1;
        --open_pipes;
      }
    }
  }
}

// In the child: gives up root for "nobody"; false when that is not possible.
bool drop_privileges() {
  if (::geteuid() != 0) {
    return true;
  }
  return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}

// In the child: standard output and error to the pipes, the limits, then
// waits until `go` is closed by the parent and becomes the program.
[[noreturn]] void become_rsvp(const std::vector<std::string>& args, const ChildLimits& limits,
                              const int out[2], const int err[2], const int go[2]) {
  // Pipes, not files: a file size limit must apply to the result file only.
  if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
    ::_exit(126);
  }
  for (const int fd : {out[0], out[1], err[0], err[1], go[1]}) {
    ::close(fd);
  }
  if (limits.unprivileged && !drop_privileges()) {
    ::_exit(125);
  }
  if (limits.file_size_limit >= 0) {
    const rlimit lim{static_cast<rlim_t>(limits.file_size_limit),
                     static_cast<rlim_t>(limits.file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  if (limits.no_realtime) {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_RTPRIO, &none);
    ::setrlimit(RLIMIT_MEMLOCK, &none);
  }
  char byte = 0;
  while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(go[0]);
  std::vector<char*> argv{const_cast<char*>(RSVP_BINARY)};
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  ::execv(RSVP_BINARY, argv.data());
  ::_exit(127);
}

}  // namespace

Children::Children() {
  if (::pipe(go_) != 0) {
    go_[0] = go_[1] = -1;
  }
}

Children::~Children() {
  go();
  if (!pids_.empty()) {
    wait();
  }
}

std::size_t Children::start(const std::vector<std::string>& args, const ChildLimits& limits) {
  runs_.emplace_back();
  int out[2];
  int err[2];
  if (go_[0] < 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
    runs_.back().out = "pipe failed";
    pids_.push_back(-1);
    fds_.insert(fds_.end(), {-1, -1});
    return runs_.size() - 1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    become_rsvp(args, limits, out, err, go_);
  }
  ::close(out[1]);
  ::close(err[1]);
  pids_.push_back(pid);
  fds_.insert(fds_.end(), {out[0], err[0]});
  return runs_.size() - 1;
}

void Children::go() {
  for (int& fd : go_) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
}

std::vector<ChildRun> Children::wait() {
  go();
  std::vector<std::string*> into;
  for (ChildRun& run : runs_) {
    into.insert(into.end(), {&run.out, &run.err});
  }
  drain(fds_, into);
  for (std::size_t i = 0; i < pids_.size(); ++i) {
    ChildRun& run = runs_[i];
    run.pid = pids_[i];
    int wstatus = 0;
    if (pids_[i] < 0 || ::waitpid(pids_[i], &wstatus, 0) != pids_[i]) {
      run.out = "fork failed";
      continue;
    }
    run.status = exit_status_of(wstatus);
    if (run.status >= 125 && run.status <= 127) {
      run.out = run.status == 125 ? "cannot run as nobody" : "cannot start " RSVP_BINARY;
      continue;
    }
    run.started = true;
  }
  pids_.clear();
  fds_.clear();
  return std::exchange(runs_, {});
}

std::vector<ChildRun> run_rsvp_children(const std::vector<std::vector<std::string>>& args,
                                        const ChildLimits& limits) {
  Children children;
  for (const auto& a : args) {
    children.start(a, limits);
  }
  return children.wait();
}

ChildRun run_rsvp_child(const std::vector<std::string>& args, const ChildLimits& limits) {
  return run_rsvp_children({args}, limits)[0];
}

bool child_can_write(const std::string& dir, bool unprivileged) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (unprivileged && !drop_privileges()) {
      ::_exit(2);
    }
    const std::string probe = dir + "/.probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
    }
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int wstatus = 0;
  return pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) &&
         WEXITSTATUS(wstatus) != 1;
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit lim{};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  was_ = lim.rlim_cur;
  lim.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lim);  // a limit not set shows as the write that did not fail
}

FileSizeLimit::~FileSizeLimit() {
  rlimit lim{};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = was_;
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

}  // namespace rsvp::testing
