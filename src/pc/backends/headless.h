// The headless backend: no window. Keys come from a key script, one byte per
// key code, or from another key source (a simulated participant); the screen
// can be saved as a PNG whenever a key is awaited.
#pragma once

#include <cstdio>
#include <string>

#include "pc/backend.h"
#include "pc/key_source.h"

namespace rsvp::pc {

// Where snapshots go: an open directory (not owned) and its name for
// messages; fd -1 for no snapshots.
struct SnapshotDirectory {
  int fd = -1;
  std::string name;
};

class HeadlessBackend final : public Backend {
 public:
  // `keys` is open for reading (standard input for "-") and not owned. Each
  // snapshot is a new file NNNN.png in `snapshots`: an existing file of that
  // name is never overwritten, and a snapshot that cannot be written ends the
  // run (RunEnded).
  explicit HeadlessBackend(std::FILE* keys, SnapshotDirectory snapshots = {});
  // Keys from `keys` (not owned), e.g. a simulated participant.
  explicit HeadlessBackend(KeySource& keys, SnapshotDirectory snapshots = {});

  void show(const Frame&, const Rect&) override {}
  void wait_for_key(KeyQueue& keys) override;
  void key_awaited(const Frame& image) override;
  bool watches_screen() const override { return snapshot_dir_.fd >= 0; }

 private:
  std::FILE* keys_ = nullptr;
  KeySource* source_ = nullptr;
  SnapshotDirectory snapshot_dir_;
  int snapshots_ = 0;
};

}  // namespace rsvp::pc
