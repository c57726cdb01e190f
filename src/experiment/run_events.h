// What a run tells those who watch it (the session record, the experimenter's
// status line, the page the run is shown in). Every call comes outside the
// timed stretch of a trial, from its first wait to its response prompt: a
// watcher may write files then.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "experiment/ending.h"
#include "experiment/run_state.h"
#include "experiment/scoring.h"
#include "experiment/staircase.h"
#include "experiment/trial_type.h"
#include "pc/backend.h"

namespace rsvp::experiment {

// The run has started: the clock is installed and the result file is open.
struct RunStart {
  std::optional<std::string> result_backup;  // where an earlier result file was kept
};

// A trial's result line is written and its staircase step done; for a
// block's last trial, its counter line comes next.
struct TrialDone {
  int block;       // -2 .. 3
  int trial;       // the position in the block's presentation order, from 0
  int num_trials;  // 14 or 32
  TrialType type;
  Scores scores;
  const BlockCounts& counts;  // after this trial
  const RunState& state;      // the letter durations after its step
  bool last() const { return trial == num_trials - 1; }
};

class RunEvents {
 public:
  virtual ~RunEvents() = default;
  virtual void run_started(const RunStart& /*start*/) {}
  virtual void block_started(int /*block*/, int /*num_trials*/) {}
  virtual void trial_started(int /*block*/, int /*trial*/) {}
  virtual void trial_done(const TrialDone& /*done*/) {}
  // The window lost the keyboard focus (false) or got it back (true), at
  // `where` ("in block 2, trial 7"). May come during a stream: nothing may
  // be written then.
  virtual void focus_changed(bool /*focused*/, const std::string& /*where*/) {}
  // The page the screen is shown in changed its layout (a resize, a zoom,
  // full screen, the tab hidden or shown), at `where`. May come during a
  // stream, like a focus change.
  virtual void layout_changed(const pc::LayoutChange& /*change*/, const std::string& /*where*/) {}
  // The block's counter line is in the result file, not yet synced: a
  // record of the finished block is to be made current now, so that a run
  // killed at any moment leaves one that lists exactly those blocks. Must be
  // quick (a rename).
  virtual void block_done(const TrialDone& /*last*/) {}
  // A line is in the result file, whole, with exactly the bytes written (its
  // "\n" included): each trial's result line before its trial_done, a
  // block's counter line before its block_done. Its sync comes after.
  virtual void line_written(const std::string& /*line*/) {}
  // The session record at its path is now `text`, whole: at the run's start,
  // at each block's end (after its counter line) and at the end. A write that
  // failed is not told.
  virtual void record_written(const std::string& /*text*/) {}
  // The ordered ending is about to be told: the clock is removed, the result
  // file still open. A watcher may amend the ending (a diagnostic output that
  // failed makes its status 1), so that everyone told next sees one verdict.
  virtual void run_ending(Ending& /*ending*/) {}
  // After the ordered ending: the clock removed, the files closed.
  virtual void run_ended(const Ending& /*ending*/) {}
};

// Tells each of several watchers, in the order they were added.
class RunEventsList final : public RunEvents {
 public:
  void add(RunEvents* events) { list_.push_back(events); }
  void run_started(const RunStart& s) override {
    for (RunEvents* e : list_) {
      e->run_started(s);
    }
  }
  void block_started(int block, int num_trials) override {
    for (RunEvents* e : list_) {
      e->block_started(block, num_trials);
    }
  }
  void trial_started(int block, int trial) override {
    for (RunEvents* e : list_) {
      e->trial_started(block, trial);
    }
  }
  void trial_done(const TrialDone& d) override {
    for (RunEvents* e : list_) {
      e->trial_done(d);
    }
  }
  void focus_changed(bool focused, const std::string& where) override {
    for (RunEvents* e : list_) {
      e->focus_changed(focused, where);
    }
  }
  void layout_changed(const pc::LayoutChange& change, const std::string& where) override {
    for (RunEvents* e : list_) {
      e->layout_changed(change, where);
    }
  }
  void line_written(const std::string& line) override {
    for (RunEvents* e : list_) {
      e->line_written(line);
    }
  }
  void record_written(const std::string& text) override {
    for (RunEvents* e : list_) {
      e->record_written(text);
    }
  }
  void run_ending(Ending& ending) override {
    for (RunEvents* e : list_) {
      e->run_ending(ending);
    }
  }
  void block_done(const TrialDone& d) override {
    for (RunEvents* e : list_) {
      e->block_done(d);
    }
  }
  void run_ended(const Ending& ending) override {
    for (RunEvents* e : list_) {
      e->run_ended(ending);
    }
  }

 private:
  std::vector<RunEvents*> list_;
};

}  // namespace rsvp::experiment
