#include "base/output_writes.h"
#include "base/diagnostic.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace rsvp::base {

std::string backup_note(const RunPath& path, const OpenedOutput& out) {
  if (!out.backup) {
    return {};
  }
  return diagnostic(path.name + " already existed; its contents are kept in " + *out.backup + "\n");
}

void note_backup(std::FILE* notes, const RunPath& path, const OpenedOutput& out) {
  std::fputs(backup_note(path, out).c_str(), notes);
}

bool write_fully(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      errno = n == 0 ? ENOSPC : errno;
      return false;
    }
    // A write may take only part of the text: if 4 of 10 bytes go, the other 6 are offered again.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> finish_output(const RunPath& path, Fd fd, int failed_errno) {
  const bool regular = path.is_regular_or_new();
  int error = failed_errno;
  if (error == 0 && regular && ::fsync(fd.get()) != 0) {
    error = errno;
  }
  if (error != 0 && regular) {
    ::unlink(path.target.c_str());  // under the lock, which the close below lets go
  }
  const bool removed = error != 0 && regular;
  // Once closed, the name is no longer this process's to remove.
  if (::close(fd.release()) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0) {
    return std::nullopt;
  }
  return diagnostic("cannot write " + path.noun + " " + path.name + ": " + std::strerror(error) +
                    (removed ? " (the part written was removed)" : ""));
}

std::optional<std::string> write_whole(const RunPath& path, std::string_view text,
                                       std::FILE* notes) {
  OpenedOutput out = open_output(path);
  if (!out.fd) {
    return out.error;
  }
  note_backup(notes, path, out);
  // errno is read at once, before another call can change it.
  const int error = write_fully(out.fd.get(), text) ? 0 : errno;
  return finish_output(path, std::move(out.fd), error);
}

}  // namespace rsvp::base
