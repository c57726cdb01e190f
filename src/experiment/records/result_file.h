// The result file: one line per presented trial and one counter line per
// block. Each line reaches the disk in one write as soon as it is complete, so
// an ending of any kind loses at most the trial in progress and never leaves a
// torn line; a write that fails ends the run instead of going unnoticed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "experiment/scoring.h"
#include "experiment/staircase.h"
#include "experiment/trial_type.h"

namespace rsvp::experiment {

// The call that makes a written line durable: fdatasync(fd), 0 or -1 with errno.
using SyncCall = int (*)(int fd);
int data_sync(int fd);

// Writes `text` to `fd`, again after an interruption, until all of it is
// written or a write fails; the bytes written. When short, errno says why
// (ENOSPC for a write that took nothing).
std::size_t write_all(int fd, std::string_view text);

// When the lines are made durable: after each line (a participant's session:
// a power cut loses at most the trial in progress), or once when the file is
// closed whole (a simulated session, which can be run again).
enum class SyncWhen { each_line, at_close };

class ResultFile {
 public:
  ResultFile() = default;
  // Takes over `fd`, open for writing (-1: none); `name` is used in messages.
  // `sync` is called after each line, or with SyncWhen::at_close once before
  // the file is closed (a test puts in one that fails).
  ResultFile(int fd, std::string name, SyncCall sync = data_sync,
             SyncWhen when = SyncWhen::each_line)
      : fd_(fd), name_(std::move(name)), sync_(sync), when_(when) {}
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  ~ResultFile();

  bool is_open() const { return fd_ >= 0; }
  // Keeps the lines in `lines` (not owned) instead of a file: a simulated
  // session, whose lines no one needs on disk.
  void keep_in_memory(std::string* lines) { memory_ = lines; }
  // The lines written whole so far.
  int lines() const { return lines_; }
  // `watch` hears each line once it is in the file, whole, before the
  // write's own `written` and the sync.
  void watch_lines(std::function<void(const std::string&)> watch) { watch_ = std::move(watch); }
  // Writes one whole line and makes it durable. Throws RunAborted
  // (stderr) naming the file when the write fails. `written`, if given, is
  // called once the line is in the file, before it is synced.
  void write_line(const std::string& line, const std::function<void()>& written = {});
  // Closes the file; throws like write_line when closing reports an error.
  void close();
  // Closes without reporting (the ending after an abort).
  void close_quietly();

 private:
  [[noreturn]] void fail(int error) const;
  void line_done(const std::string& line, const std::function<void()>& written);
  int fd_ = -1;
  std::string* memory_ = nullptr;
  std::string name_;
  int lines_ = 0;
  std::function<void(const std::string&)> watch_;
  SyncCall sync_ = data_sync;
  SyncWhen when_ = SyncWhen::each_line;
  void sync() const;
};

// What a trial's result line is made of; the line ends in "\n".
struct ResultLine {
  int block, trial, itrial;
  TrialType type;
  const char* letter;    // the seven letters as read
  const char* response;  // the response; its first three characters are written
  int ident;
  Scores scores;
  int lett_time_ticks;
};
std::string format_result_line(const ResultLine& r);

// "c2: %d c3: %d r2: %d r3: %d\n".
std::string format_counter_line(const BlockCounts& counts);

}  // namespace rsvp::experiment
