#include "tools/simulate/session.h"
#include "base/diagnostic.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/files.h"
#include "base/output_writes.h"
#include "base/outputs.h"
#include "experiment/records/session_record.h"
#include "experiment/records/session_record_keys.h"
#include "experiment/run_state.h"
#include "session/observed_session.h"
#include "session/session_facts.h"

namespace rsvp::tools {

namespace {

namespace option_key = experiment::record_key::of_options;

// The run's stderr, kept in memory.
class Diagnostics {
 public:
  Diagnostics() : file_(::open_memstream(&buffer_, &size_)) {}
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;
  ~Diagnostics() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
    std::free(buffer_);
  }
  std::FILE* file() { return file_ != nullptr ? file_ : stderr; }
  std::string text() {
    if (file_ == nullptr) {
      return {};
    }
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// A session's files: the trial list, and with a result file to write, the
// result file and its record under the output policy as a run's (checked,
// locked, an earlier file kept as NAME.bak, created). A file the policy
// refuses is the session's "(Out)File Open Error.", with the reason.
class SessionFiles {
 public:
  SessionFiles(const SessionSetup& setup, std::string* result_lines) {
    files_.trials_name = setup.trials;
    files_.results_name = setup.results;
    files_.result_lines = result_lines;
    base::OpenedFile trials = base::open_for_reading(setup.trials);
    trials_ = std::move(trials.file);
    if (!trials_) {
      files_.trials_error =
          base::diagnostic("cannot open the trial list " + setup.trials + ": " + trials.reason());
    } else if (result_lines == nullptr) {
      files_.results_error = open_outputs(setup).value_or("");
    }
    files_.trials = trials_.get();
  }
  SessionFiles(const SessionFiles&) = delete;
  SessionFiles& operator=(const SessionFiles&) = delete;
  // The files for the run, which takes over the result file.
  experiment::RunFiles take() { return std::exchange(files_, {}); }
  // The record's descriptor, which holds its lock (-1 for none).
  int take_record_lock() { return record_lock_.release(); }
  // What a run says of the earlier files it kept.
  const std::string& notes() const { return notes_; }

 private:
  std::optional<std::string> open_outputs(const SessionSetup& setup) {
    base::RunPaths paths;
    paths.add_input("the trial list", setup.trials);
    const base::PathId results = paths.add_output("the result file", "", setup.results);
    const base::PathId record =
        paths.add_output("the session record", "", experiment::session_record_path(setup.results));
    if (auto refusal = paths.check()) {
      return refusal;
    }
    for (const base::PathId id : {results, record}) {
      if (auto problem = base::writable_problem(paths[id])) {
        return problem;
      }
    }
    for (const base::PathId id : {results, record}) {
      base::OpenedOutput out = base::open_output(paths[id]);
      if (!out.fd) {
        return out.error;
      }
      notes_ += base::backup_note(paths[id], out);
      (id == results ? results_ : record_lock_) = std::move(out.fd);
    }
    files_.results_fd = results_.release();
    files_.results_sync = experiment::SyncWhen::at_close;  // a simulated file: synced once whole
    return std::nullopt;
  }
  base::File trials_;
  experiment::RunFiles files_;
  base::Fd results_, record_lock_;
  std::string notes_;
};

// The batch's facts with this session's own options and result file: its
// run's options as the table records them, then its time of day and the
// batch's own.
experiment::SessionFacts session_facts(const SessionSetup& setup) {
  const BatchRecord& batch = *setup.record;
  session::RunOptions run = batch.run;
  run.observer = setup.observer.text();
  run.time_of_day = setup.time_of_day;
  run.results = setup.results;
  experiment::SessionFacts facts = batch.facts;
  facts.options = session::recorded_options(run, batch.display);
  facts.options[option_key::time_of_day] = static_cast<long long>(setup.time_of_day);
  facts.options.update(batch.batch_options);
  facts.result_path = session::absolute_path(setup.results);
  return facts;
}

}  // namespace

SessionOutcome simulate_session(const SessionSetup& setup, const Fonts& fonts) {
  SessionOutcome outcome;
  Diagnostics diagnostics;
  experiment::RunState state;
  session::ObservedSession observed(setup.observer, setup.time_of_day, fonts, state);
  const bool in_memory = setup.results.empty();
  SessionFiles files(setup, in_memory ? &outcome.result_lines : nullptr);
  experiment::RunFiles run_files = files.take();
  outcome.notes = files.notes();
  const bool written = run_files.results_fd >= 0;  // its own, new file
  if (written && setup.record != nullptr) {
    // The session record counts the timed intervals as a run does.
    observed.session().time_intervals(nullptr);
    observed.session().keep_record(experiment::session_record_path(setup.results),
                                   session_facts(setup), diagnostics.file(),
                                   files.take_record_lock(), experiment::RecordWrites::at_end);
  }
  // As a run: a record whose last write failed makes the session a failure.
  outcome.status = observed.session().run(std::move(run_files), diagnostics.file());
  if (written) {
    outcome.result_lines = base::read_whole(setup.results).text.value_or("");
  }
  outcome.ticks = observed.ticks().now();
  outcome.lett2_time_ticks = state.lett2_time;
  outcome.lett3_time_ticks = state.lett3_time;
  outcome.diagnostics = diagnostics.text();
  return outcome;
}

}  // namespace rsvp::tools
