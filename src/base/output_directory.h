// A directory that a command writes whole, as `rsvp report -o DIR` does: the
// output policy (base/outputs.h) for a folder of files rather than one file.
//
//   OutputDirectory out("the report directory", "-o", dir, inputs);  // 1. plan
//   if (auto refusal = out.check()) { ...print it, status 1 }        // 2. check
//   if (auto error = out.begin()) { ... }                            // 3. write
//   ...write every file under out.work()...
//   if (auto error = out.commit(err)) { ... }                        // 4. put in place
//
// - Check (touches nothing): the directory may not be an input, lie inside an
//   input folder or hold an input (the backup step would move it away), and
//   no input may lie where its backups go (NAME.bak, NAME.bak.N); it must be
//   a directory or a name that can be made one, and neither the working
//   directory nor one that holds it; an earlier directory there must be one
//   this command wrote (it holds the command's marker file), hold no file
//   that a live run holds, and its backups must be shiftable
//   (base::backup_problem).
// - Write: every file goes into a fresh temporary directory beside it
//   (".NAME.XXXXXX"), so that a command that fails leaves whatever was at
//   NAME as it was; the temporary directory is removed when the command does
//   not commit.
// - Commit: under a short lock on the parent directory, an earlier directory
//   at NAME that holds anything is kept as NAME.bak (older backups shift to
//   NAME.bak.1, ...), and the temporary directory is renamed to NAME. An
//   empty directory there is replaced. NAME that is a link to a directory is
//   written where the link ends, and the link stays.
// - Every refusal or failure is one line beginning "rsvp: ".
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/outputs.h"

namespace rsvp::base {

// A file or folder the command reads: its noun in messages ("the result
// file", "the input folder") and its name as given.
struct DirectoryInput {
  std::string noun;
  std::string name;
};

class OutputDirectory {
 public:
  // `noun` names the directory in messages ("the report directory"), `option`
  // the option that gives it ("-o"). `marker` is a file every directory this
  // command writes holds ("sessions.csv"): an earlier directory at NAME that
  // holds anything but lacks it was not written by this command, and is
  // refused rather than moved away.
  OutputDirectory(std::string noun, std::string option, std::string name,
                  const std::vector<DirectoryInput>& inputs, std::string marker);
  ~OutputDirectory();
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  // The first reason to refuse the directory, as one line, or nothing.
  std::optional<std::string> check() const;

  // Makes the temporary directory (and NAME's missing parents); the line to
  // print when it cannot.
  std::optional<std::string> begin();
  // Where the files are written until commit(): the temporary directory.
  const std::string& work() const { return work_; }

  // Puts the written directory in place; says on `notes` where an earlier
  // one was kept. The line to print when it cannot.
  std::optional<std::string> commit(std::FILE* notes);

  // `text` with the temporary directory's name replaced by NAME's, for a
  // message that names a file being written.
  std::string as_named(std::string text) const;

 private:
  std::optional<std::string> input_problem(const RunPath& input) const;
  std::optional<std::string> earlier_directory_problem() const;

  RunPaths paths_;
  std::vector<PathId> inputs_;
  PathId dir_ = 0;
  std::string marker_;
  std::string work_;
  bool committed_ = false;
};

}  // namespace rsvp::base
