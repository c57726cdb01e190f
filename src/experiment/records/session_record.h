// The session record: one JSON object beside the result file
// (RESULTS.session.json) that says what produced the result file's lines and
// how the run went: program, command line, options, host, trial list and its
// digest, display, clock, the staircase after each block, the timing, and
// how the run ended. It is written whole and atomically (a temporary file in
// the same directory, synced, renamed over the record, the directory synced)
// when the run starts, at each block's counter line and once at the end, so
// a run killed at any moment leaves a valid record that says "running" and
// lists the blocks it finished. At a block's end the new record is written
// and synced before the counter line, and renamed into place right after the
// counter line's write: the record and the result file then disagree only
// for the moment between two system calls. Nothing is written during a
// stream: the writes come after a trial's response.
//
// A record that cannot be written does not end the run (the result file is
// what must not be lost): the first failure, and a failure of the last
// write, are one line each on the diagnostics stream, and a failed last write
// is told to the caller (final_write_failed), which ends with status 1.
#pragma once

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "clock/clock.h"
#include "experiment/records/timing_log.h"
#include "experiment/run_events.h"

namespace rsvp::experiment {

using Json = nlohmann::ordered_json;

// At most this many changes of a page's layout are listed (a window dragged
// to a new size gives one a frame); the later ones still mark their trials.
inline constexpr std::size_t max_layout_changes = 200;

// The version of the record's layout, its "format" key.
inline constexpr int session_record_format = 1;

// RESULTS + ".session.json", beside the file the data go into: for a result
// file that is a symbolic link, beside where the link ends.
std::string session_record_path(const std::string& results);

// What is known of the run before it starts, each an object or array of the
// record's keys (see the table in docs/formats.md).
struct SessionFacts {
  Json program;       // {name, version}
  Json command_line;  // [argv as given]
  Json options;       // resolved options and the paths of every output
  Json host;          // {name, os, cpu}
  bool time_of_day_given = false;
  Json trial_list;   // {path, bytes, sha256}
  Json result_path;  // the result file's path
  Json display;      // {backend, driver, width, height, scale, refresh_hz, frame_locked}
  Json clock;        // {tick_seconds, source}
  Json texts;        // {path, language, sha256}; null: the protocol's texts, not said
};

// When the record reaches the disk: at the start, after each block and at
// the end (a participant's session), or only at the end, whole (a simulated
// session, which can be run again).
enum class RecordWrites { as_it_goes, at_end };

class SessionRecord final : public RunEvents {
 public:
  // `timing` counts the run's timed intervals (with or without a timing log
  // file); `diagnostics` gets the lines about the record itself.
  // `lock_fd` (owned; -1 for none) holds the record's lock: it is let go
  // right after the last write, before the run closes the result file, so
  // that a run starting on the same result file finds both locks held or
  // neither.
  SessionRecord(std::string path, SessionFacts facts, const clock::Clock& clock,
                const TimingLog& timing, std::FILE* diagnostics, int lock_fd = -1,
                RecordWrites writes = RecordWrites::as_it_goes);
  ~SessionRecord() override;
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  void run_started(const RunStart& start) override;
  void trial_started(int block, int trial) override;
  void trial_done(const TrialDone& done) override;
  void focus_changed(bool focused, const std::string& where) override;
  void layout_changed(const pc::LayoutChange& change, const std::string& where) override;
  void block_done(const TrialDone& last) override;
  void run_ended(const Ending& ending) override;

  // `told` hears the record's text each time it is made current at its path.
  void tell_writes(std::function<void(const std::string&)> told) { told_ = std::move(told); }

  // The record as last composed.
  const Json& document() const { return document_; }
  // Whether the last write, at the run's end, failed: the record on disk is
  // then an earlier one (or empty), and the run's status must say so.
  bool final_write_failed() const { return final_write_failed_; }

 private:
  void compose(const Json& blocks);
  std::string text() const;
  void write(bool last);
  void warn(const std::string& reason, bool last);
  void release_lock();

  std::string path_;
  SessionFacts facts_;
  const clock::Clock& clock_;
  const TimingLog& timing_;
  std::FILE* diagnostics_;
  int lock_fd_;
  RecordWrites writes_;
  bool block_pending_ = false;  // at_end: a block composed, its counter line not yet written
  bool started_ = false;
  bool warned_ = false;
  bool final_write_failed_ = false;
  Json started_utc_;
  Json ended_utc_;
  Json time_of_day_;
  Json backup_;
  Json blocks_ = Json::array();
  Json focus_changes_ = Json::array();
  // A page's changes of layout, the first max_layout_changes of them; null
  // for a run shown elsewhere.
  Json layout_changes_;
  // The trials whose display was not as scheduled or not watched, and what
  // the trial in progress has seen so far.
  Json trials_affected_ = Json::array();
  int misses_before_trial_ = 0;
  bool focused_ = true;
  bool trial_focus_lost_ = false;
  bool hidden_ = false;  // a page's tab, hidden since its last "hidden"
  bool trial_hidden_ = false;
  std::string prepared_;       // the temporary file of the next block's record, if any
  std::string prepared_text_;  // what it holds
  std::function<void(const std::string&)> told_;
  Ending ending_;
  Json document_;
};

// Writes `text` to `path` whole (see the top of this file). Returns the
// system's reason when it failed, leaving whatever was at `path` as it was.
std::optional<std::string> write_atomically(const std::string& path, const std::string& text);

// The two halves of write_atomically: a synced temporary file beside `path`
// holding `text` (its name in `temp`), then its rename over `path`.
std::optional<std::string> write_temporary(const std::string& path, const std::string& text,
                                           std::string& temp);
std::optional<std::string> rename_over(const std::string& temp, const std::string& path);

}  // namespace rsvp::experiment
