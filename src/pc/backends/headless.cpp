#include "pc/backends/headless.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/interrupt.h"
#include "pc/png.h"
#include "pc/run_ended.h"

namespace rsvp::pc {

namespace {

// Creates `name` in the directory `dir_fd` (never over an existing file) and
// writes `image` to it; 0, or the errno of the failure.
int write_snapshot(int dir_fd, const char* name, const Frame& image) {
  const int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    return errno;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  errno = 0;
  const bool written = write_png(file, image);
  int error = written ? 0 : errno;
  if (std::fclose(file) != 0 && error == 0) {
    error = errno;
  }
  return written || error != 0 ? error : EIO;
}

}  // namespace

HeadlessBackend::HeadlessBackend(std::FILE* keys, SnapshotDirectory snapshots)
    : keys_(keys), snapshot_dir_(std::move(snapshots)) {}

HeadlessBackend::HeadlessBackend(KeySource& keys, SnapshotDirectory snapshots)
    : source_(&keys), snapshot_dir_(std::move(snapshots)) {}

void HeadlessBackend::wait_for_key(KeyQueue& keys) {
  if (source_ != nullptr) {
    check_interrupt();
    source_->wait_for_key(keys);
    return;
  }
  for (;;) {
    check_interrupt();
    errno = 0;
    const int c = std::getc(keys_);
    if (c != EOF) {
      keys.push(static_cast<std::uint8_t>(c));
      return;
    }
    if (std::ferror(keys_) && errno == EINTR) {
      std::clearerr(keys_);  // a signal arrived while reading: see whether it ends the run
      continue;
    }
    if (std::ferror(keys_)) {
      throw RunEnded(std::string("rsvp: cannot read the key script: ") + std::strerror(errno));
    }
    throw RunEnded("rsvp: the key script ended while a key was awaited",
                   RunEnded::Reason::input_ended);
  }
}

void HeadlessBackend::key_awaited(const Frame& image) {
  if (snapshot_dir_.fd < 0) {
    return;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%04d.png", ++snapshots_);
  if (const int error = write_snapshot(snapshot_dir_.fd, name, image); error != 0) {
    throw RunEnded("rsvp: cannot write the snapshot " + snapshot_dir_.name + "/" + name + ": " +
                   std::strerror(error));
  }
}

}  // namespace rsvp::pc
