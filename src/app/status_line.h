// The experimenter's status line: one line on the terminal of standard
// error, redrawn in place while the run waits for a key (never during a
// stream), never in the participant's window:
//   "block 2 of 6 · trial 14 of 32 · lett2 143 · lett3 160 · control trials correct 11 of 14"
// Every other text bound for the terminal (the transcript of the text
// screens, the diagnostics) goes through a guarded stream that clears the
// line first, so the transcript stays readable; the line comes back at the
// next key wait.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "experiment/run_events.h"
#include "experiment/run_state.h"

namespace rsvp::app {

class StatusLine final : public experiment::RunEvents {
 public:
  // Draws on `terminal` (not owned); `state` gives the letter durations. The
  // line is cut to `columns` characters, by default one less than the
  // terminal's width, so that it never wraps (a wrapped line could not be
  // cleared in place).
  StatusLine(std::FILE* terminal, const experiment::RunState& state, int columns = 0);
  ~StatusLine() override;
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // A stream that writes to `stream` (not owned) after clearing the line;
  // it lives as long as this.
  std::FILE* guard(std::FILE* stream);

  // A key is awaited: draws the line if it is not on the terminal as it is.
  void key_awaited();
  // Takes the line off the terminal.
  void clear();
  // The line's text now.
  std::string text() const;

  void block_started(int block, int num_trials) override;
  void trial_started(int block, int trial) override;
  void trial_done(const experiment::TrialDone& done) override;
  void run_ended(const experiment::Ending&) override { clear(); }

 private:
  struct Guarded {
    StatusLine* line;
    std::FILE* inner;
  };
  static ssize_t write_guarded(void* cookie, const char* data, std::size_t size);

  std::FILE* terminal_;
  const experiment::RunState& state_;
  int columns_;
  int block_ = 0;  // 1..6 as the screens count; 0 before the first block
  int trial_ = 0;  // 1..num_trials; 0 before the block's first trial
  int num_trials_ = 0;
  int control_ = 0, control_correct_ = 0;  // the block's control trials so far
  std::string shown_;                      // on the terminal now; empty when cleared
  std::vector<std::unique_ptr<Guarded>> guards_;
  std::vector<std::FILE*> streams_;
};

// Whether `stream` is a terminal.
bool is_terminal(std::FILE* stream);

// A stream that drops everything written to it; close it with fclose.
std::FILE* open_discarding_stream();

}  // namespace rsvp::app
