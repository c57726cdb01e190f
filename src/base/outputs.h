// The output policy: every file a run writes goes through it, so that no
// earlier file is ever destroyed or torn and no two runs write one file.
//
// A run takes four steps, in this order, before it writes anything:
//
//   RunPaths paths;                                             // 1. plan
//   paths.add_input("the trial list", "", trials);              //    inputs first
//   const PathId r = paths.add_output("the result file", "", results);
//   const PathId t = paths.add_output("the trace", "--trace", trace);
//   if (auto refusal = paths.check()) { ...print it, status 1 } // 2. check
//   if (auto refusal = writable_problem(paths[t])) { ... }      //    (touches nothing)
//   OpenedOutput out = open_output(paths[r]);                   // 3. lock, back up, open
//   if (!out.fd) { ...print out.error }
//
// - Plan: every path is resolved once, following its symbolic links. Two
//   paths are one file when they have the same device and inode (files that
//   are not there yet: the same absolute path).
// - Check: an output may not be an input, another output, a backup of another
//   output (NAME.bak, NAME.bak.N) or a snapshot's name in the snapshot
//   directory; nor a file that another run holds. Special files (FIFOs,
//   pipes, terminals, /dev/null) may be shared.
// - Lock, back up, open: an output that is a regular file, or is not there
//   yet, is written where its links end. Under a short lock on that
//   directory, so that two runs started together take turns, the policy
//   refuses the file when another run holds it, renames an existing file to
//   NAME.bak (older backups shift to NAME.bak.1, NAME.bak.2, ...), creates the
//   new empty file and takes an exclusive fcntl lock on it. The lock lasts as
//   long as the file stays open in this process and dies with the process.
//   Nothing else is ever renamed; the links stay as they are.
// - An output that is neither (a FIFO, a pipe, a character device) is opened
//   for writing as it is: no backup, no lock.
// - Every failure is one line beginning "rsvp: " that names the file and the
//   system's reason; nothing here prints.
//
// The lock is a POSIX record lock, which the kernel drops when this process
// closes any descriptor of the file: nothing else in the process may open an
// output while it is in use.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/fd.h"
#include "base/path_names.h"
#include "base/result.h"

namespace rsvp::base {

// One path of the run as the user gave it, and what it resolves to.
struct RunPath {
  std::string noun;    // in messages: "the trial list", "the trace"
  std::string option;  // "--trace"; empty for the two file arguments
  std::string name;    // as given; "-" is standard input (inputs only)
  bool output = false;
  bool directory = false;  // a directory that receives files (the snapshots)

  // Where it is written: `name` itself, or where its links end.
  std::string target;
  // `target` made absolute, its directories without links: names files that
  // are not there yet, and backups.
  std::string absolute;
  bool exists = false;
  struct stat st {};  // of the file the links end at, when it exists
  // Why the path names no file that could be opened, when that is known
  // before trying: a loop of links, a file used as a directory, a name
  // with a trailing slash for a file (ELOOP, ENOTDIR, EISDIR, ...); 0 else.
  int error = 0;

  // A regular file (or none yet), which gets a backup and a lock.
  bool is_regular_or_new() const { return !exists || S_ISREG(st.st_mode); }
};

using PathId = std::size_t;

class RunPaths {
 public:
  // Adds a file the run reads; "-" is standard input. Add every input before
  // the outputs.
  PathId add_input(std::string noun, std::string name);
  // Adds a file the run writes; `option` names it in messages ("--trace"),
  // empty for the result file.
  PathId add_output(std::string noun, std::string option, std::string name);
  // Adds a directory in which the run creates files named NNNN.png.
  PathId add_output_directory(std::string noun, std::string option, std::string name);

  const RunPath& operator[](PathId id) const { return paths_[id]; }

  // The first reason to refuse the run's paths as one line, or nothing:
  // an output that is an input, another output, another output's backup or
  // a snapshot, then an output that another run holds. Touches nothing.
  std::optional<std::string> check() const;

 private:
  PathId add(std::string noun, std::string option, std::string name, bool output, bool directory);
  std::optional<std::string> conflict_of(const RunPath& later) const;
  std::vector<RunPath> paths_;
};

// For an output whose failure to open ends the run before it starts: the
// reason it could not be opened (a directory, a directory that is missing or
// cannot be written, a file that cannot be written), checked without
// touching anything.
std::optional<std::string> writable_problem(const RunPath& path);

// For the snapshot directory: it must be a directory this user can write in
// that holds no snapshots yet, or a name that can be created as one.
std::optional<std::string> snapshot_directory_problem(const RunPath& path);

// For an output written whole under a temporary name: the reason that name
// cannot be made (longer than the file system allows), or nothing.
std::optional<std::string> temporary_name_problem(const RunPath& path);

// Whether `name` is a snapshot's name: four or more digits, then ".png".
bool is_snapshot_name(const std::string& name);

struct OpenedOutput {
  Fd fd;  // open for writing; none when it failed
  // Where an earlier file's contents were kept (NAME.bak), if there was one.
  std::optional<std::string> backup;
  std::string error;  // when it failed: the line for stderr
};

// Locks, backs up and opens one output file (see the top of this file).
OpenedOutput open_output(const RunPath& path);

// Creates the snapshot directory if it is not there yet and opens it.
OpenedOutput open_output_directory(const RunPath& path);

// Whether a run holds the lock on the file at `path`. A lock that cannot be
// tested (the file cannot be opened, F_GETLK fails) is not free: `error` says
// why. A holder in another PID namespace is held with `pid` 0.
struct LockState {
  bool held = false;
  long pid = 0;   // the holder, when known
  int error = 0;  // errno of the test; 0 when it could be made (or no file)
};
LockState lock_state(const std::string& path);

// The process that holds the run lock on the file at `path`, -1 when it is
// held by a process this one cannot see, 0 when it is free.
long lock_holder(const std::string& path);

// What a backup rotation moves: regular files (an output file) or whole
// directories (a report).
enum class BackupKind { file, directory };

// The reason the backups of `name` cannot be shifted, or nothing: a name of
// the chain (NAME.bak, NAME.bak.N) that is of the other kind (a directory
// among file backups) or held by a live run. Touches nothing.
std::optional<std::string> backup_problem(const std::string& name, BackupKind kind);

// Moves `name` (of `kind`) aside as NAME.bak, older backups up by one
// (NAME.bak to NAME.bak.1, ...); returns the backup's name, nothing when there
// was nothing to keep, or the line that says why it failed. Refuses as
// backup_problem does, before moving anything.
Result<std::optional<std::string>> keep_backup(const std::string& name, BackupKind kind);

}  // namespace rsvp::base
