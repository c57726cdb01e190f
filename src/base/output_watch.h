// The diagnostic outputs (the trace, the timing log) must not end the run when
// they fail: the participant's data matters more. An OutputWatch flushes such
// a stream and reports its first failure once, with the system's reason, to
// whoever made the stream; the run goes on.
#pragma once

#include <cstdio>
#include <functional>
#include <utility>

namespace rsvp::base {

class OutputWatch {
 public:
  using Report = std::function<void(int error)>;  // the errno of the failure

  OutputWatch() = default;
  explicit OutputWatch(Report report) : report_(std::move(report)) {}

  // Flushes `file`; reports the first write or flush on it that failed.
  void flush(std::FILE* file);
  bool failed() const { return failed_; }

 private:
  Report report_;
  bool failed_ = false;
};

}  // namespace rsvp::base
