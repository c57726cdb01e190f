#include "fault_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/text.h"

namespace rsvp::testing {

namespace {

constexpr uid_t nobody = 65534;

// Reads both pipes until both are closed, then closes them.
void drain(int out_fd, std::string& out, int err_fd, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  int open_pipes = 2;
  while (open_pipes > 0 && ::poll(fds, 2, -1) >= 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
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

}  // namespace

ChildRun run_rsvp_child(const std::vector<std::string>& args, const ChildLimits& limits) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) {
    return {false, -1, "pipe failed", ""};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Pipes, not files: a file size limit must apply to the result file only.
    if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
      ::_exit(126);
    }
    for (const int fd : {out[0], out[1], err[0], err[1]}) {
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
    std::vector<char*> argv{const_cast<char*>(RSVP_BINARY)};
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(RSVP_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ChildRun run;
  drain(out[0], run.out, err[0], run.err);
  int wstatus = 0;
  if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) {
    run.out = "fork failed";
    return run;
  }
  run.status = exit_status_of(wstatus);
  if (run.status >= 125 && run.status <= 127) {
    run.out = run.status == 125 ? "cannot run as nobody" : "cannot start " RSVP_BINARY;
    return run;
  }
  run.started = true;
  return run;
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

}  // namespace rsvp::testing
