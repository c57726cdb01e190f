// Reading files by name: a stream that closes itself, a file opened for
// reading that is never a directory, and a file's whole contents. Each
// fallible call returns what it made and, when it failed, the errno that
// says why (reason() is the system's line for it), for the caller to name
// the file in its own message; nothing here prints or sets errno for later.
//
// Linux opens a directory for reading, and only its reads fail: a directory
// is refused here at once with EISDIR, as a file that cannot be read.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace rsvp::base {

// Closes any stream but standard input, which a File may hold like any other.
struct FileCloser {
  void operator()(std::FILE* f) const;
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file opened for reading, or why it is not.
struct OpenedFile {
  File file;                   // open for reading at its start; none when it failed
  int error = 0;               // when it failed: fopen's errno, or EISDIR for a directory
  std::string reason() const;  // the system's reason for `error`
};

// fopen(name, "r"), refusing a directory.
OpenedFile open_for_reading(const std::string& name);

// A file's whole contents, or why they could not be read.
struct WholeFile {
  std::optional<std::string> text;  // every byte of the file; none when it failed
  int error = 0;  // when it failed: of the open, EISDIR, or of a read (EIO when unknown)
  std::string reason() const;  // the system's reason for `error`
};

// Every byte of the file `name`, read to its end; a directory is refused.
WholeFile read_whole(const std::string& name);

}  // namespace rsvp::base
