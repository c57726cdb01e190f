#include "pc/backends/headless.h"

#include <cerrno>
#include <cstdio>

#include "pc/interrupt.h"
#include "pc/png.h"
#include "pc/run_ended.h"

namespace rsvp::pc {

HeadlessBackend::HeadlessBackend(std::FILE* keys, std::string snapshot_dir)
    : keys_(keys), snapshot_dir_(std::move(snapshot_dir)) {}

HeadlessBackend::HeadlessBackend(KeySource& keys, std::string snapshot_dir)
    : source_(&keys), snapshot_dir_(std::move(snapshot_dir)) {}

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
    throw RunEnded("rsvp: the key script ended while a key was awaited");
  }
}

void HeadlessBackend::key_awaited(const Frame& image) {
  if (snapshot_dir_.empty()) {
    return;
  }
  char name[32];
  std::snprintf(name, sizeof name, "/%04d.png", ++snapshots_);
  write_png(snapshot_dir_ + name, image);
}

}  // namespace rsvp::pc
