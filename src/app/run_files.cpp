#include "app/run_files.h"
#include "base/diagnostic.h"
#include "base/result.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "experiment/records/session_record.h"

namespace rsvp::app {

namespace {

std::string reason(const std::string& what, const std::string& name, int error) {
  return base::diagnostic("cannot " + what + " " + name + ": " + std::strerror(error));
}

// An input opened for reading; a directory is refused as one that cannot be read.
base::Result<File> open_input(const std::string& name, const char* noun) {
  base::OpenedFile opened = base::open_for_reading(name);
  if (!opened.file) {
    const char* verb = opened.error == EISDIR ? "read " : "open ";
    return base::Failure{reason(verb + std::string(noun), name, opened.error)};
  }
  return std::move(opened.file);
}

void say_backup(std::FILE* notes, const std::string& name, const OpenedOutput& out) {
  if (out.backup) {
    base::write_diagnostic(notes, "%s already existed; its contents are kept in %s\n", name.c_str(),
                           out.backup->c_str());
  }
}

}  // namespace

RunFileSet::RunFileSet(const session::RunOptions& o) {
  trials_id_ = paths_.add_input("the trial list", o.trials);
  if (o.headless && o.observer.empty()) {
    keys_id_ = paths_.add_input("the key script", o.keys);
  }
  if (!o.texts.empty()) {
    paths_.add_input("the texts file", o.texts);  // read before, and never written over
  }
  results_id_ = paths_.add_output("the result file", "", o.results);
  // Beside a result file that is a file: a pipe or a device has no directory
  // to keep a record in. Through a link, beside the file the data go into.
  if (!o.no_session_record && paths_[results_id_].is_regular_or_new()) {
    record_id_ = paths_.add_output("the session record", "",
                                   experiment::session_record_path(paths_[results_id_].target));
  }
  if (!o.trace.empty()) {
    trace_id_ = paths_.add_output("the trace", "--trace", o.trace);
  }
  if (!o.timing_log.empty()) {
    timing_log_id_ = paths_.add_output("the timing log", "--timing-log", o.timing_log);
  }
  if (o.headless && !o.snapshots.empty()) {
    snapshots_id_ =
        paths_.add_output_directory("the snapshot directory", "--snapshots", o.snapshots);
  }
}

std::optional<std::string> RunFileSet::refusal() const {
  if (auto r = paths_.check()) {
    return r;
  }
  for (const auto id : {trace_id_, timing_log_id_}) {
    if (id) {
      if (auto r = writable_problem(paths_[*id])) {
        return r;
      }
    }
  }
  // A result file that cannot be opened is the protocol's to show, and then
  // no record is made; else the record, written whole under a temporary name
  // beside it, must be possible before the result file is moved aside.
  if (record_id_ && !writable_problem(paths_[results_id_])) {
    if (auto r = writable_problem(paths_[*record_id_])) {
      return r;
    }
    if (auto r = base::temporary_name_problem(paths_[*record_id_])) {
      return r;
    }
  }
  if (snapshots_id_) {
    return snapshot_directory_problem(paths_[*snapshots_id_]);
  }
  return std::nullopt;
}

std::optional<std::string> RunFileSet::open_inputs() {
  if (keys_id_) {
    const std::string& name = paths_[*keys_id_].name;
    base::Result<File> keys =
        name == "-" ? base::Result<File>(File(stdin)) : open_input(name, "the key script");
    if (!keys) {
      return keys.reason();
    }
    keys_ = std::move(*keys);
  }
  base::Result<File> trials = open_input(paths_[trials_id_].name, "the trial list");
  if (trials) {
    trials_ = std::move(*trials);
  } else {
    trials_error_ = trials.reason();
  }
  return std::nullopt;
}

std::optional<std::string> RunFileSet::open_stream(std::optional<PathId> id, File& into,
                                                   std::FILE* notes) {
  if (!id) {
    return std::nullopt;
  }
  const RunPath& path = paths_[*id];
  OpenedOutput out = open_output(path);
  if (!out.fd) {
    return out.error;
  }
  say_backup(notes, path.name, out);
  into.reset(::fdopen(out.fd.get(), "w"));
  if (!into) {
    return reason("open " + path.noun, path.name, errno);
  }
  out.fd.release();  // the stream owns it, and with it the lock
  return std::nullopt;
}

std::optional<std::string> RunFileSet::open_outputs(std::FILE* notes) {
  if (auto r = open_stream(trace_id_, trace_, notes)) {
    return r;
  }
  if (auto r = open_stream(timing_log_id_, timing_log_, notes)) {
    return r;
  }
  if (snapshots_id_) {
    snapshots_ = open_output_directory(paths_[*snapshots_id_]);
    if (!snapshots_.fd) {
      return snapshots_.error;
    }
  }
  if (trials_) {
    results_ = open_output(paths_[results_id_]);
    say_backup(notes, paths_[results_id_].name, results_);
  }
  if (results_.fd && record_id_) {
    record_ = open_output(paths_[*record_id_]);
    if (!record_.fd) {
      return record_.error;
    }
    say_backup(notes, paths_[*record_id_].name, record_);
  }
  return std::nullopt;
}

std::optional<std::string> RunFileSet::session_record() const {
  if (!record_.fd) {
    return std::nullopt;
  }
  // Where its links end: each write replaces the file there, not the link.
  return paths_[*record_id_].target;
}

int RunFileSet::take_session_record_lock() {
  return record_.fd.release();
}

pc::SnapshotDirectory RunFileSet::snapshots() const {
  if (!snapshots_id_) {
    return {};
  }
  return {snapshots_.fd.get(), paths_[*snapshots_id_].name};
}

experiment::RunFiles RunFileSet::take_run_files() {
  experiment::RunFiles files;
  files.trials = trials_.get();
  files.trials_name = paths_[trials_id_].name;
  files.trials_error = trials_error_;
  files.results_fd = results_.fd.release();
  files.results_name = paths_[results_id_].name;
  files.results_error = results_.error;
  files.results_backup = results_.backup;
  return files;
}

void RunFileSet::close_diagnostics(const std::function<void(const std::string&, int)>& failed) {
  for (auto [id, file] : {std::pair{trace_id_, &trace_}, std::pair{timing_log_id_, &timing_log_}}) {
    if (*file && std::fclose(file->release()) != 0) {
      failed(paths_[*id].noun + " " + paths_[*id].name, errno);
    }
  }
}

}  // namespace rsvp::app
