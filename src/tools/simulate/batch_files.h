// The files of a batch under the output policy (base/outputs.h), as a run's:
// the trial list it reads; the CSV (-o); with --results DIR, each session's
// result file DIR/session-NNNNNN.txt and its session record beside it.
//
// A batch may have more sessions than could be planned one by one, so the
// session files are checked by name: before anything is touched, the batch
// is refused when the trial list or the CSV is, or is a backup of, a session
// file of this batch (a session of this part, --shard), or when one of those
// names already in DIR is a link to the trial list or the CSV or is held by a
// live run. Each session then checks, locks, backs up and opens its own two
// files as a run does (SessionFiles, session.cpp). A session file outside the
// batch's range is a file like any other: -o over it keeps it as NAME.bak.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "base/outputs.h"
#include "tools/simulate/batch.h"

namespace rsvp::tools {

// DIR/session-NNNNNN.txt (six digits or more) for session `session`.
std::string session_file_name(const std::string& dir, long long session);

// The session whose result file or record (or a backup of either) has the
// file name `base`, or none.
std::optional<long long> session_named(const std::string& base);

class BatchFiles {
 public:
  // `csv` "-" is standard output; `results_dir` empty keeps no files.
  BatchFiles(const std::string& trials, const std::string& csv, std::string results_dir,
             SessionRange sessions);

  // The first reason to refuse the batch, as its one line; touches nothing.
  std::optional<std::string> refusal() const;

  // Creates DIR when it is not there and opens the CSV (locked, an earlier
  // file kept as its backup and said so on `notes`). The line of a failure.
  std::optional<std::string> open(std::FILE* notes);

  // The CSV's file, once open (none for standard output), and its path.
  base::Fd take_csv() { return std::move(csv_fd_); }
  const base::RunPath* csv_path() const { return csv_ ? &paths_[*csv_] : nullptr; }

 private:
  std::optional<std::string> session_refusal(long long session) const;
  std::optional<std::string> name_refusal(const base::RunPath& path) const;
  std::optional<std::string> directory_refusal() const;

  std::string trials_, csv_name_, dir_;
  SessionRange sessions_;
  base::RunPaths paths_;
  std::optional<base::PathId> csv_;
  std::string dir_absolute_;
  base::Fd csv_fd_;
};

}  // namespace rsvp::tools
