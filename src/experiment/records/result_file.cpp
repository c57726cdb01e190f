#include "experiment/records/result_file.h"
#include "base/diagnostic.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "experiment/run_abort.h"

namespace rsvp::experiment {

int data_sync(int fd) {
  return ::fdatasync(fd);
}

std::size_t write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = ENOSPC;
      }
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

ResultFile::~ResultFile() {
  close_quietly();
}

void ResultFile::fail(int error) const {
  throw RunAborted(RunAborted::Where::stderr_,
                   base::diagnostic("cannot write the result file " + name_ + ": " +
                                    std::strerror(error) + "; the lines written before are kept"),
                   "", EndingKind::write_failed);
}

void ResultFile::write_line(const std::string& line, const std::function<void()>& written) {
  if (memory_ != nullptr) {
    *memory_ += line;
    line_done(line, written);
    return;
  }
  // A write that fails part-way (a full disk, the file size limit) is cut back
  // to where the line began, so the file never ends in part of a line.
  const off_t start = ::lseek(fd_, 0, SEEK_CUR);
  if (const std::size_t done = write_all(fd_, line); done < line.size()) {
    const int error = errno;
    if (done > 0 && start >= 0) {
      [[maybe_unused]] const int cut = ::ftruncate(fd_, start);
    }
    fail(error);
  }
  line_done(line, written);
  if (when_ == SyncWhen::each_line) {
    sync();
  }
}

void ResultFile::line_done(const std::string& line, const std::function<void()>& written) {
  ++lines_;
  if (watch_) {
    watch_(line);
  }
  if (written) {
    written();
  }
}

void ResultFile::sync() const {
  // Devices and pipes cannot be synced (EINVAL); a file that can must be.
  if (sync_(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    fail(errno);
  }
}

void ResultFile::close() {
  if (fd_ < 0) {
    return;
  }
  if (when_ == SyncWhen::at_close) {
    sync();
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
      a[1], a[2], r.ident, r.scores.l2, r.scores.l3, r.scores.s2, r.scores.s3, r.lett_time_ticks);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string format_counter_line(const BlockCounts& c) {
  char buf[96];
  const int n = std::snprintf(buf, sizeof buf, "c2: %d c3: %d r2: %d r3: %d\n", c.count_c2,
                              c.count_c3, c.count_r2, c.count_r3);
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace rsvp::experiment
