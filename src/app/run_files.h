// Every file of one run, opened here and nowhere else, under the output
// policy (app/outputs.h), in the order that keeps every file safe:
//
//   RunFileSet files(options);       // plan: every path resolved
//   files.refusal();                 // check: a reason to refuse the run, nothing touched
//   files.open_inputs();             // the key script (refused when it cannot be
//                                    // read) and the trial list
//   ... the fonts and the window ...
//   files.open_outputs(stderr);      // trace, timing log, snapshots, result file,
//                                    // session record: each locked, backed up, opened
//   run_experiment(pc, files.take_run_files(), ...);
//
// A trial list that cannot be opened is not a refusal: the run shows it at
// the protocol's moment ("(In)File Open Error."), and then the result file is
// not touched. A result file that cannot be opened is shown likewise
// ("(Out)File Open Error."). Every other failure refuses the run with one line.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "base/files.h"
#include "base/outputs.h"
#include "experiment/driver.h"
#include "pc/backends/headless.h"

namespace rsvp::app {

// The base's names (the output policy, a stream that closes itself), used
// throughout the run's files.
using base::Fd;
using base::File;  // closes any stream but standard input
using base::OpenedOutput;
using base::PathId;
using base::RunPath;
using base::RunPaths;

class RunFileSet {
 public:
  explicit RunFileSet(const session::RunOptions& options);

  // The first reason to refuse the run, as its one line; touches nothing.
  std::optional<std::string> refusal() const;
  // Opens the key script (headless) and the trial list; the key script's
  // failure is returned as a refusal.
  std::optional<std::string> open_inputs();
  // Opens the diagnostic outputs, then the result file when the trial list
  // is open; says on `notes` where an earlier file was kept. Returns a refusal
  // when a diagnostic output cannot be opened.
  std::optional<std::string> open_outputs(std::FILE* notes);

  std::FILE* keys() const { return keys_.get(); }
  std::FILE* trace() const { return trace_.get(); }
  std::FILE* timing_log() const { return timing_log_.get(); }
  pc::SnapshotDirectory snapshots() const;
  const std::string& name_of(PathId id) const { return paths_[id].name; }
  std::optional<PathId> trace_id() const { return trace_id_; }
  std::optional<PathId> timing_log_id() const { return timing_log_id_; }
  // The session record's name once it is open (locked, backed up, created
  // empty; the run writes it by renaming whole records over it), else none.
  std::optional<std::string> session_record() const;
  // The session record's descriptor, which holds its lock, handed to the
  // record that the run writes (-1 when there is none).
  int take_session_record_lock();

  // The trial list and the result file, handed to the run (which closes the
  // result file and with it its lock).
  experiment::RunFiles take_run_files();

  // Closes the trace and the timing log; `failed(what, error)` for one whose
  // last lines did not reach the file ("the trace T", errno).
  void close_diagnostics(const std::function<void(const std::string&, int)>& failed);

 private:
  std::optional<std::string> open_stream(std::optional<PathId> id, File& into, std::FILE* notes);

  RunPaths paths_;
  PathId trials_id_;
  PathId results_id_;
  std::optional<PathId> keys_id_, trace_id_, timing_log_id_, snapshots_id_, record_id_;
  File keys_, trials_, trace_, timing_log_;
  std::string trials_error_;
  OpenedOutput results_, snapshots_, record_;
};

}  // namespace rsvp::app
