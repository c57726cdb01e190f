// The one owner of a POSIX file descriptor in the program: an Fd closes the
// descriptor it holds when it is destroyed or given another, and can be
// moved but not copied, so that each descriptor has one owner and is closed
// once. -1 is none; release() hands the descriptor on without closing it.
#pragma once

namespace rsvp::base {

// Owns one file descriptor (-1 for none).
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // The descriptor, which the caller now owns; this holds none.
  int release();
  // Closes the descriptor, if there is one.
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace rsvp::base
