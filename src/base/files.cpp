/*
 * Opens and reads files, reporting failure as an errno value that reason() puts into words;
 * read_whole relies on open_for_reading for its checks.
 */
#include "base/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace rsvp::base {

void FileCloser::operator()(std::FILE* f) const {
  if (f != nullptr && f != stdin) {
    std::fclose(f);
  }
}

std::string OpenedFile::reason() const {
  return std::strerror(error);
}

std::string WholeFile::reason() const {
  return std::strerror(error);
}

OpenedFile open_for_reading(const std::string& name) {
  OpenedFile opened;
  opened.file.reset(std::fopen(name.c_str(), "r"));
  if (!opened.file) {
    opened.error = errno;
    return opened;
  }
  struct stat st {};
  // fopen can open a directory for reading and only the first read would fail, so it is refused
  // here.
  if (::fstat(fileno(opened.file.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
    opened.file.reset();
    opened.error = EISDIR;
  }
  return opened;
}

WholeFile read_whole(const std::string& name) {
  OpenedFile opened = open_for_reading(name);
  if (!opened.file) {
    return {std::nullopt, opened.error};
  }
  std::FILE* f = opened.file.get();
  std::string text;
  char buffer[4096];
  // Cleared so that an old value is not taken for a read error's cause; EIO stands in if none is
  // set.
  errno = 0;
  for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
    text.append(buffer, n);
  }
  if (std::ferror(f) != 0) {
    return {std::nullopt, errno != 0 ? errno : EIO};
  }
  return {std::move(text), 0};
}

}  // namespace rsvp::base
