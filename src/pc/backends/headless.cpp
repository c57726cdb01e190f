#include "pc/backends/headless.h"
#include "base/diagnostic.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/interrupt.h"
#include "pc/png.h"
#include "pc/run_ended.h"

namespace rsvp::pc {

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
      throw RunEnded(
          base::diagnostic(std::string("cannot read the key script: ") + std::strerror(errno)));
    }
    throw RunEnded(base::diagnostic("the key script ended while a key was awaited"),
                   RunEnded::Reason::input_ended);
  }
}

void HeadlessBackend::key_awaited(const Frame& image) {
  if (snapshot_dir_.fd < 0) {
    return;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%04d.png", ++snapshots_);
  // A new file, whole or absent: never over an existing one, never torn.
  if (const int error = write_png_file(snapshot_dir_.fd, name, image, false); error != 0) {
    throw RunEnded(base::diagnostic("cannot write the snapshot " + snapshot_dir_.name + "/" + name +
                                    ": " + std::strerror(error)));
  }
}

}  // namespace rsvp::pc
