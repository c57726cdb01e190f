#include "base/output_directory.h"
#include "base/diagnostic.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace rsvp::base {

namespace {

namespace fs = std::filesystem;

// A name that can be renamed: no trailing slash, and "." or ".." (which
// cannot be) made absolute.
std::string renameable(const std::string& name) {
  std::string n = trimmed(name);
  const std::string last = base_of(n);
  if (last == "." || last == "..") {
    // Given a null buffer, realpath allocates its result, which is freed here; if it fails, the
    // name stays as it was.
    if (char* r = ::realpath(n.c_str(), nullptr)) {
      n = r;
      std::free(r);
    }
  }
  return n;
}

// Whether `path` lies inside the directory `dir` (both absolute).
bool inside(const std::string& path, const std::string& dir) {
  // The root already ends in a slash, so the general test would look for a second one: for "/tmp"
  // it would find 't' at index 1.
  if (dir == "/") {
    return path.size() > 1 && path[0] == '/';
  }
  // The slash keeps out siblings that share a prefix: with `dir` "/a/b", "/a/b/c" is inside, but
  // "/a/bc" has 'c' at index 4 and is not.
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// Whether `path` is NAME.bak or NAME.bak.N for `owner` = NAME, or lies in one.
bool in_backup_of(const std::string& path, const std::string& owner) {
  const std::string bak = owner + ".bak";
  if (path.compare(0, bak.size(), bak) != 0) {
    return false;
  }
  std::string rest = path.substr(bak.size());
  // Only the first component after ".bak" counts: for owner "/r/out", "/r/out.bak.12/x" leaves
  // ".12/x", then ".12", which matches; "/r/out.bakery" leaves "ery", which does not.
  rest = rest.substr(0, rest.find('/'));
  return rest.empty() || (rest.size() > 1 && rest[0] == '.' &&
                          rest.find_first_not_of("0123456789", 1) == std::string::npos);
}

bool same(const RunPath& a, const RunPath& b) {
  // Device and inode match one file under different spellings; a path that is not there has
  // neither, so the absolute names decide.
  if (a.exists && b.exists) {
    return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
  }
  return a.absolute == b.absolute;
}

// Whether `path` is a directory that holds anything.
bool holds_anything(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  // A directory that is missing or cannot be opened counts as empty. If it does hold something,
  // the rename in commit() fails instead of replacing it.
  if (dir == nullptr) {
    return false;
  }
  bool any = false;
  while (const dirent* e = ::readdir(dir)) {
    any = any || (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0);
  }
  ::closedir(dir);
  return any;
}

// The first file under `dir` that a live run holds (or whose lock cannot be
// tested), as a line, or nothing. Links are not followed.
std::optional<std::string> live_file_problem(const std::string& option, const std::string& name,
                                             const std::string& dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) {
      continue;
    }
    const std::string file = it->path().string();
    const LockState lock = lock_state(file);
    if (lock.held) {
      return diagnostic(option + " names " + name + ", which holds " + file +
                        ", in use by another run (process " +
                        (lock.pid > 0 ? std::to_string(lock.pid) : std::string("unknown")) +
                        "); choose another directory");
    }
    if (lock.error != 0) {
      return diagnostic("cannot tell whether another run uses " + file + ": " +
                        std::strerror(lock.error) + "; choose another directory");
    }
  }
  if (ec) {
    return diagnostic("cannot read " + name + ": " + ec.message());
  }
  return std::nullopt;
}

// The nearest directory at or above `path` that is there.
std::string nearest_existing(const std::string& path) {
  std::string p = parent_of(path);
  struct stat st {};
  // With only "/a" there, "/a/b/c" tries "/a/b" and returns "/a". An error other than ENOENT stops
  // the climb, and the access test in check() then reports it.
  while (::stat(p.c_str(), &st) != 0 && errno == ENOENT && p != "." && p != "/") {
    p = parent_of(p);
  }
  return p;
}

}  // namespace

OutputDirectory::OutputDirectory(std::string noun, std::string option, std::string name,
                                 const std::vector<DirectoryInput>& inputs, std::string marker)
    : marker_(std::move(marker)) {
  for (const DirectoryInput& input : inputs) {
    inputs_.push_back(paths_.add_input(input.noun, input.name));
  }
  dir_ = paths_.add_output_directory(std::move(noun), std::move(option), renameable(name));
}

OutputDirectory::~OutputDirectory() {
  // work_ is empty until begin() has made the directory. The error_code form reports a failed
  // removal without throwing from the destructor.
  if (!work_.empty() && !committed_) {
    std::error_code ec;
    fs::remove_all(work_, ec);
  }
}

std::optional<std::string> OutputDirectory::input_problem(const RunPath& input) const {
  const RunPath& d = paths_[dir_];
  const std::string what = input.noun + " " + input.name;
  if (same(d, input)) {
    return diagnostic(d.option + " names " + what + "; choose another directory");
  }
  if (inside(d.absolute, input.absolute)) {
    return diagnostic(d.option + " names a directory inside " + what +
                      "; choose another directory");
  }
  if (inside(input.absolute, d.absolute)) {
    return diagnostic(d.option + " names a directory that holds " + what +
                      "; choose another directory");
  }
  if (in_backup_of(input.absolute, d.absolute)) {
    return diagnostic(what + " lies where a backup of " + d.noun + " " + d.name +
                      " goes, which would move it away; rename it or choose another directory");
  }
  return std::nullopt;
}

std::optional<std::string> OutputDirectory::earlier_directory_problem() const {
  const RunPath& d = paths_[dir_];
  if (!holds_anything(d.target)) {
    return std::nullopt;
  }
  if (auto backup = backup_problem(d.target, BackupKind::directory)) {
    return backup;
  }
  if (auto live = live_file_problem(d.option, d.name, d.target)) {
    return live;
  }
  struct stat st {};
  if (::lstat((d.target + "/" + marker_).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return diagnostic(d.option + " names " + d.name + ", which holds files but no " + marker_ +
                      ": it is not an earlier " +
                      (d.noun.rfind("the ", 0) == 0 ? d.noun.substr(4) : d.noun) +
                      " to keep as a backup; choose another directory");
  }
  return std::nullopt;
}

std::optional<std::string> OutputDirectory::check() const {
  const RunPath& d = paths_[dir_];
  for (const PathId id : inputs_) {
    if (auto problem = input_problem(paths_[id])) {
      return problem;
    }
  }
  const auto cannot = [&d](const char* verb, int error) {
    return diagnostic("cannot " + std::string(verb) + " " + d.noun + " " + d.name + ": " +
                      std::strerror(error) + "; choose another directory");
  };
  if (d.exists && !S_ISDIR(d.st.st_mode)) {
    return cannot("use", ENOTDIR);
  }
  // The working directory, or one above it, cannot be moved aside whole.
  if (d.exists) {
    const std::string here = fs::current_path().string();
    const std::string& a = d.absolute;
    if (here == a || (here.compare(0, a.size(), a) == 0 &&
                      (a == "/" || (here.size() > a.size() && here[a.size()] == '/')))) {
      return diagnostic(d.option + " names " + d.name +
                        ", which holds the working directory; choose another directory");
    }
  }
  // The temporary directory is made beside it, and renamed there.
  const std::string parent = d.exists ? parent_of(d.target) : nearest_existing(d.target);
  struct stat st {};
  if (::stat(parent.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    return cannot("create", ENOTDIR);
  }
  if (::access(parent.c_str(), W_OK | X_OK) != 0) {
    return cannot(d.exists ? "use" : "create", errno);
  }
  if (auto problem = temporary_name_problem(d)) {
    return problem;
  }
  return earlier_directory_problem();
}

std::optional<std::string> OutputDirectory::begin() {
  const RunPath& d = paths_[dir_];
  std::error_code ec;
  fs::create_directories(parent_of(d.target), ec);
  if (ec) {
    return diagnostic("cannot create " + d.noun + " " + d.name + ": " + ec.message());
  }
  std::string name = temporary_name_for(d.target);
  if (::mkdtemp(name.data()) == nullptr) {
    return diagnostic("cannot create " + d.noun + " " + d.name + ": " + std::strerror(errno));
  }
  work_ = name;
  // mkdtemp makes it private; a report is as readable as any new directory.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(work_.c_str(), 0777 & ~mask);
  return std::nullopt;
}

std::optional<std::string> OutputDirectory::commit(std::FILE* notes) {
  const RunPath& d = paths_[dir_];
  // Commands that finish together take turns: each keeps the one before.
  const Fd parent(::open(parent_of(d.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  while (parent && ::flock(parent.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  std::optional<std::string> backup;
  if (auto problem = earlier_directory_problem()) {
    return problem;
  }
  if (holds_anything(d.target)) {
    Result<std::optional<std::string>> kept = keep_backup(d.target, BackupKind::directory);
    if (!kept) {
      return kept.reason();
    }
    backup = *kept;
  }
  if (std::rename(work_.c_str(), d.target.c_str()) != 0) {
    return diagnostic("cannot move " + work_ + " to " + d.target + ": " + std::strerror(errno));
  }
  committed_ = true;
  if (backup) {
    write_diagnostic(notes, "%s already existed; its contents are kept in %s\n", d.name.c_str(),
                     backup->c_str());
  }
  return std::nullopt;
}

std::string OutputDirectory::as_named(std::string text) const {
  // An empty search string would match at every position.
  if (work_.empty()) {
    return text;
  }
  // The search resumes after the inserted name, so a NAME that contains the temporary name cannot
  // loop forever. With NAME "out", a match at 13 resumes at 16.
  for (std::size_t at = text.find(work_); at != std::string::npos;
       at = text.find(work_, at + paths_[dir_].name.size())) {
    text.replace(at, work_.size(), paths_[dir_].name);
  }
  return text;
}

}  // namespace rsvp::base
