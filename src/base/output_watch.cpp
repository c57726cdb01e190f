/*
 * Turns the first failure of a stream into a single callback.
 */
#include "base/output_watch.h"

#include <cerrno>

namespace rsvp::base {

void OutputWatch::flush(std::FILE* file) {
  // Cleared so that an earlier write's error, remembered only by ferror, gives EIO instead of a
  // stale errno.
  errno = 0;
  const bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
  if (ok || failed_) {
    return;
  }
  failed_ = true;
  if (report_) {
    report_(errno != 0 ? errno : EIO);
  }
}

}  // namespace rsvp::base
