// Whole headless runs in-process: a temporary directory with a trial list and
// a key script, the run's status, its result file, transcript and diagnostics.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/text.h"

namespace rsvp::experiment {
class RunEvents;
}

namespace rsvp::testing {

class RunFixture {
 public:
  // In /tmp; or, with `in_memory`, in /dev/shm where it can be written, for
  // runs whose synced result lines would wait for a disk.
  explicit RunFixture(bool in_memory = false);
  ~RunFixture();
  RunFixture(const RunFixture&) = delete;
  RunFixture& operator=(const RunFixture&) = delete;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

  // A device on which every write fails with ENOSPC, for a test to reach
  // through a link of its own. As root, a private node of the full device in
  // this directory, so that a faulty rename of a device moves it and not the
  // machine's /dev/full; else (or where no device can be made here)
  // /dev/full itself, which only root could rename.
  std::string full_device() const;

  // Runs rsvp --headless --keys keys.txt --time-of-day <tod> [extra...]
  // trials.txt results.txt, after writing `trials` and `keys`; `watcher`,
  // when given, hears the run's events as the program's own watchers do.
  int run(const std::string& trials, const std::string& keys, long long time_of_day = 1,
          const std::vector<std::string>& extra = {}, experiment::RunEvents* watcher = nullptr);

  std::string results() const { return read("results.txt"); }
  std::vector<std::string> result_lines() const;
  const std::string& transcript() const { return transcript_; }
  const std::string& diagnostics() const { return diagnostics_; }

 private:
  std::string dir_;
  std::string transcript_;
  std::string diagnostics_;
};

}  // namespace rsvp::testing
