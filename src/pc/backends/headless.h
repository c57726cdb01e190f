// The headless backend: no window. Keys come from a key script, one byte per
// key code, or from another key source (a simulated participant); the screen
// can be saved as a PNG whenever a key is awaited.
#pragma once

#include <cstdio>
#include <string>

#include "pc/backend.h"
#include "pc/key_source.h"

namespace rsvp::pc {

class HeadlessBackend final : public Backend {
 public:
  // `keys` is open for reading (standard input for "-") and not owned;
  // `snapshot_dir` is empty for no snapshots.
  HeadlessBackend(std::FILE* keys, std::string snapshot_dir);
  // Keys from `keys` (not owned), e.g. a simulated participant.
  HeadlessBackend(KeySource& keys, std::string snapshot_dir);

  void show(const Frame&, const Rect&) override {}
  void wait_for_key(KeyQueue& keys) override;
  void key_awaited(const Frame& image) override;
  bool watches_screen() const override { return !snapshot_dir_.empty(); }

 private:
  std::FILE* keys_ = nullptr;
  KeySource* source_ = nullptr;
  std::string snapshot_dir_;
  int snapshots_ = 0;
};

}  // namespace rsvp::pc
