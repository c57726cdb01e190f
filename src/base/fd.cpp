/*
 * Moves and closes descriptors, leaving -1 behind.
 */
#include "base/fd.h"

#include <unistd.h>

#include <utility>

namespace rsvp::base {

Fd& Fd::operator=(Fd&& other) noexcept {
  // Moving an Fd onto itself would otherwise close its descriptor.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() {
  return std::exchange(fd_, -1);
}

void Fd::reset() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace rsvp::base
