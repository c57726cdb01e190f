#include "experiment/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "experiment/run_abort.h"

namespace rsvp::experiment {

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void move(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    throw std::runtime_error("cannot move " + from + " to " + to + ": " + std::strerror(errno));
  }
}

}  // namespace

std::optional<std::string> keep_backup(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;  // nothing to keep (or not a file we could keep)
  }
  const std::string bak = name + ".bak";
  if (exists(bak)) {
    int last = 0;
    while (exists(bak + "." + std::to_string(last + 1))) {
      ++last;
    }
    for (int k = last; k >= 1; --k) {
      move(bak + "." + std::to_string(k), bak + "." + std::to_string(k + 1));
    }
    move(bak, bak + ".1");
  }
  move(name, bak);
  return bak;
}

ResultFile::~ResultFile() {
  close_quietly();
}

bool ResultFile::open(const std::string& name) {
  close_quietly();
  name_ = name;
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

void ResultFile::fail(int error) const {
  throw RunAborted(RunAborted::Where::stderr_, "rsvp: cannot write the result file " + name_ +
                                                   ": " + std::strerror(error) +
                                                   "; the lines written before are kept");
}

void ResultFile::write_line(const std::string& line) {
  if (memory_ != nullptr) {
    *memory_ += line;
    return;
  }
  // A write that fails part-way (a full disk, the file size limit) is cut back
  // to where the line began, so the file never ends in part of a line.
  const off_t start = ::lseek(fd_, 0, SEEK_CUR);
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      if (done > 0 && start >= 0) {
        [[maybe_unused]] const int cut = ::ftruncate(fd_, start);
      }
      fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // Devices and pipes cannot be synced (EINVAL); a file that can must be.
  if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    fail(errno);
  }
}

void ResultFile::close() {
  if (fd_ < 0) {
    return;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    fail(errno);
  }
}

void ResultFile::close_quietly() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::string format_result_line(const ResultLine& r) {
  char buf[256];
  const char* l = r.letter;
  const char* a = r.response;
  const int n = std::snprintf(
      buf, sizeof buf,
      "%2d %d %d %c %d <%c %c %c %c %c %c %c> <%c %c %c>[%d] l2:%d l3:%d s2:%d s3:%d %d\n", r.block,
      r.trial, r.itrial, r.type.type, r.type.time, l[0], l[1], l[2], l[3], l[4], l[5], l[6], a[0],
      a[1], a[2], r.ident, r.scores.l2, r.scores.l3, r.scores.s2, r.scores.s3, r.lett_time);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string format_counter_line(const BlockCounts& c) {
  char buf[96];
  const int n = std::snprintf(buf, sizeof buf, "c2: %d c3: %d r2: %d r3: %d\n", c.count_c2,
                              c.count_c3, c.count_r2, c.count_r3);
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace rsvp::experiment
