#include "base/outputs.h"
#include "base/diagnostic.h"

#include "base/path_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace rsvp::base {

namespace {

RunPath resolved(RunPath p) {
  if (p.name == "-" && !p.output) {
    p.exists = ::fstat(0, &p.st) == 0;
    p.target = p.absolute = "-";
    return p;
  }
  struct stat link {};
  const bool is_link = ::lstat(p.name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  p.exists = ::stat(p.name.c_str(), &p.st) == 0;
  if (!p.exists && errno != ENOENT) {
    p.error = errno;
  } else if (!p.exists && p.output && !p.directory && trimmed(p.name) != p.name) {
    p.error = EISDIR;  // "R/" can only be created as a directory
  }
  if (!is_link) {
    p.target = p.name;
  } else if (p.exists) {
    // A link through /proc to a pipe has no path: it is written as it is.
    p.target = real_path(p.name).value_or(p.name);
  } else {
    p.target = end_of_links(p.name);
  }
  p.absolute = absolute_of(p.target);
  return p;
}

bool is_special(const RunPath& p) {
  return p.exists && !S_ISREG(p.st.st_mode) && !S_ISDIR(p.st.st_mode);
}

bool same_file(const RunPath& a, const RunPath& b) {
  if (a.exists != b.exists || is_special(a) || is_special(b)) {
    return false;
  }
  if (a.exists) {
    return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
  }
  return a.absolute == b.absolute;
}

// NAME.bak or NAME.bak.N for `owner` = NAME.
bool is_backup_of(const std::string& path, const std::string& owner) {
  const std::string bak = owner + ".bak";
  if (path.compare(0, bak.size(), bak) != 0) {
    return false;
  }
  const std::string rest = path.substr(bak.size());
  return rest.empty() ||
         (rest.size() > 1 && rest[0] == '.' &&
          std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

std::string shown(const RunPath& p) {
  return p.name == "-" ? "(standard input)" : p.name;
}

// "rsvp: --trace names WHAT; choose another file", or for the result file
// "rsvp: the result file R is WHAT".
std::string refusal(const RunPath& later, const std::string& what) {
  if (later.option.empty()) {
    return diagnostic(later.noun + " " + later.name + " is " + what);
  }
  return diagnostic(later.option + " names " + what + "; choose another file");
}

std::string reason(const RunPath& p, const char* verb, int error) {
  return diagnostic("cannot " + std::string(verb) + " " + p.noun + " " + p.name + ": " +
                    std::strerror(error));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Renames `from` to `to`; the line to print when it cannot.
std::optional<std::string> move(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return diagnostic("cannot move " + from + " to " + to + ": " + std::strerror(errno));
  }
  return std::nullopt;
}

// The names a backup of `name` moves through, in order: NAME.bak, NAME.bak.1,
// ... up to the last one there.
std::vector<std::string> backup_chain(const std::string& name) {
  const std::string bak = name + ".bak";
  std::vector<std::string> chain;
  if (!exists(bak)) {
    return chain;
  }
  chain.push_back(bak);
  for (int k = 1; exists(bak + "." + std::to_string(k)); ++k) {
    chain.push_back(bak + "." + std::to_string(k));
  }
  return chain;
}

bool is_kind(const struct stat& st, BackupKind kind) {
  // A link among file backups is moved as it is, as it always was.
  return kind == BackupKind::directory ? S_ISDIR(st.st_mode)
                                       : S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

// Holds flock on a directory while the backup of one of its files is made,
// so that runs started together take turns. Where the file system has no
// such locks (or `dir_fd` is -1) the run goes on without.
class DirectoryLock {
 public:
  explicit DirectoryLock(int dir_fd) : fd_(dir_fd) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
    }
  }

 private:
  int fd_;
};

// The lock a run holds on its output: the whole file, for writing.
struct flock whole_file(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  return fl;
}

std::string holder_text(long holder) {
  return holder > 0 ? std::to_string(holder) : std::string("unknown");
}

std::string in_use(const std::string& name, long holder) {
  return diagnostic(name + " is in use by another run (process " + holder_text(holder) + ")");
}

std::string in_use(const RunPath& p, long holder) {
  return in_use(p.name, holder);
}

// The reason to refuse a file that a run may hold, or nothing: held by a live
// run, or a lock that cannot be tested.
std::optional<std::string> held_problem(const std::string& shown_name, const std::string& path) {
  const LockState lock = lock_state(path);
  if (lock.held) {
    return in_use(shown_name, lock.pid);
  }
  if (lock.error != 0) {
    return diagnostic("cannot tell whether another run uses " + shown_name + ": " +
                      std::strerror(lock.error));
  }
  return std::nullopt;
}

// The result file whose record `p` is named like (R for R.session.json), or
// nothing.
std::optional<std::string> record_owner_of(const RunPath& p) {
  static const std::string suffix = ".session.json";
  const std::string& a = p.absolute;
  if (a.size() <= suffix.size() ||
      a.compare(a.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  return a.substr(0, a.size() - suffix.size());
}

// Whether `p` is the record of a result file that is an output of the same
// command: that file's lock, taken first and under its directory's lock,
// stands for both, and is checked there.
bool owner_is_an_output(const RunPath& p, const std::vector<RunPath>& paths) {
  const auto owner = record_owner_of(p);
  return owner && std::any_of(paths.begin(), paths.end(),
                              [&](const RunPath& q) { return q.output && q.absolute == *owner; });
}

// For an output named like some result file's session record (R.session.json):
// that result file's lock stands for its record, which is replaced whole at
// each write and so has no inode to lock.
std::optional<std::string> record_owner_problem(const RunPath& p,
                                                const std::vector<RunPath>& paths) {
  const auto found = record_owner_of(p);
  if (!found || owner_is_an_output(p, paths)) {
    return std::nullopt;
  }
  const std::string& owner = *found;
  struct stat st {};
  if (::stat(owner.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  const LockState lock = lock_state(owner);
  if (!lock.held) {
    return std::nullopt;
  }
  return diagnostic(p.name + " is the session record of " + owner +
                    ", which is in use by another run (process " + holder_text(lock.pid) + ")");
}

OpenedOutput failed(std::string error) {
  OpenedOutput out;
  out.error = std::move(error);
  return out;
}

OpenedOutput open_special(const RunPath& p) {
  if (S_ISDIR(p.st.st_mode)) {
    return failed(reason(p, "open", EISDIR));
  }
  OpenedOutput out;
  out.fd = Fd(::open(p.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!out.fd) {
    out.error = reason(p, "open", errno);
  }
  return out;
}

}  // namespace

PathId RunPaths::add(std::string noun, std::string option, std::string name, bool output,
                     bool directory) {
  RunPath p;
  p.noun = std::move(noun);
  p.option = std::move(option);
  p.name = std::move(name);
  p.output = output;
  p.directory = directory;
  paths_.push_back(resolved(std::move(p)));
  return paths_.size() - 1;
}

PathId RunPaths::add_input(std::string noun, std::string name) {
  return add(std::move(noun), "", std::move(name), false, false);
}

PathId RunPaths::add_output(std::string noun, std::string option, std::string name) {
  return add(std::move(noun), std::move(option), std::move(name), true, false);
}

PathId RunPaths::add_output_directory(std::string noun, std::string option, std::string name) {
  return add(std::move(noun), std::move(option), std::move(name), true, true);
}

std::optional<std::string> RunPaths::conflict_of(const RunPath& later) const {
  const std::string own = later.option.empty() ? "" : later.name + ", ";
  for (const RunPath& p : paths_) {
    if (&p == &later) {
      break;
    }
    if (same_file(p, later)) {
      const bool named = !later.option.empty() || p.name != later.name;
      return refusal(later, p.noun + (named ? " " + shown(p) : ""));
    }
  }
  for (const RunPath& p : paths_) {
    // An input with a backup's name would be moved away by the backup step.
    if (!p.output && !later.directory && is_backup_of(p.absolute, later.absolute)) {
      return diagnostic(p.noun + " " + shown(p) + " is named like a backup of " + later.noun + " " +
                        later.name +
                        ", which would move it away; rename it or choose another file");
    }
  }
  for (const RunPath& p : paths_) {
    if (&p == &later || !p.output) {
      continue;
    }
    if (!p.directory && is_backup_of(later.absolute, p.absolute)) {
      return refusal(later, own + "a backup of " + p.noun + " " + p.name);
    }
    if (p.directory && parent_of(later.absolute) == p.absolute &&
        is_snapshot_name(base_of(later.absolute))) {
      return refusal(later, own + "a snapshot's name in " + p.noun + " " + p.name);
    }
  }
  return std::nullopt;
}

std::optional<std::string> RunPaths::check() const {
  for (const RunPath& p : paths_) {
    if (p.output) {
      if (auto c = conflict_of(p)) {
        return c;
      }
    }
  }
  for (const RunPath& p : paths_) {
    if (!p.output || p.directory) {
      continue;
    }
    if (p.exists && S_ISREG(p.st.st_mode)) {
      // A record's own lock is its run's, found at its result file.
      if (auto held =
              owner_is_an_output(p, paths_) ? std::nullopt : held_problem(p.name, p.target)) {
        return held;
      }
      if (auto backup = backup_problem(p.target, BackupKind::file)) {
        return backup;
      }
    }
    if (auto record = record_owner_problem(p, paths_)) {
      return record;
    }
  }
  return std::nullopt;
}

std::optional<std::string> writable_problem(const RunPath& p) {
  if (p.error != 0) {
    return reason(p, "open", p.error);
  }
  if (p.exists && S_ISDIR(p.st.st_mode)) {
    return reason(p, "open", EISDIR);
  }
  if (is_special(p)) {
    if (::access(p.name.c_str(), W_OK) != 0) {
      return reason(p, "open", errno);
    }
    return std::nullopt;
  }
  // A new file is made in the directory (an earlier one is renamed first).
  if (::access(parent_of(p.target).c_str(), W_OK | X_OK) != 0) {
    return reason(p, "open", errno);
  }
  return std::nullopt;
}

std::optional<std::string> temporary_name_problem(const RunPath& p) {
  const std::string temp = temporary_name_for(p.target);
  const long name_max = ::pathconf(parent_of(p.target).c_str(), _PC_NAME_MAX);
  const std::size_t limit = name_max > 0 ? static_cast<std::size_t>(name_max) : NAME_MAX;
  if (base_of(temp).size() > limit || temp.size() >= PATH_MAX) {
    return reason(p, "write", ENAMETOOLONG);
  }
  return std::nullopt;
}

bool is_snapshot_name(const std::string& name) {
  constexpr std::size_t ext = 4;  // ".png"
  if (name.size() < 4 + ext || name.compare(name.size() - ext, ext, ".png") != 0) {
    return false;
  }
  return std::all_of(name.begin(), name.end() - ext, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> snapshot_directory_problem(const RunPath& p) {
  if (!p.exists) {
    if (::access(parent_of(p.target).c_str(), W_OK | X_OK) != 0) {
      return reason(p, "create", errno);
    }
    return std::nullopt;
  }
  if (!S_ISDIR(p.st.st_mode)) {
    return reason(p, "use", ENOTDIR);
  }
  if (::access(p.target.c_str(), W_OK | X_OK) != 0) {
    return reason(p, "use", errno);
  }
  DIR* dir = ::opendir(p.target.c_str());
  if (dir == nullptr) {
    return reason(p, "use", errno);
  }
  std::string first;
  while (const dirent* e = ::readdir(dir)) {
    if (is_snapshot_name(e->d_name) && (first.empty() || e->d_name < first)) {
      first = e->d_name;
    }
  }
  ::closedir(dir);
  if (!first.empty()) {
    return diagnostic(p.noun + " " + p.name + " already holds snapshots (" + first +
                      "); choose another directory");
  }
  return std::nullopt;
}

LockState lock_state(const std::string& path) {
  LockState state;
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    state.error = errno == ENOENT ? 0 : errno;
    return state;
  }
  struct flock fl = whole_file(F_WRLCK);
  if (::fcntl(fd.get(), F_GETLK, &fl) != 0) {
    state.error = errno;
    return state;
  }
  // A holder in another PID namespace is reported as process 0: still held.
  state.held = fl.l_type != F_UNLCK;
  state.pid = state.held ? fl.l_pid : 0;
  return state;
}

long lock_holder(const std::string& path) {
  const LockState lock = lock_state(path);
  return lock.held ? (lock.pid > 0 ? lock.pid : -1) : 0;
}

std::optional<std::string> backup_problem(const std::string& name, BackupKind kind) {
  for (const std::string& b : backup_chain(name)) {
    struct stat st {};
    if (::lstat(b.c_str(), &st) != 0) {
      continue;
    }
    if (!is_kind(st, kind)) {
      return diagnostic("cannot keep a backup of " + name + ": " + b + " is " +
                        (S_ISDIR(st.st_mode) ? "a directory" : "not a backup of the same kind") +
                        "; move it away first");
    }
    if (S_ISREG(st.st_mode)) {
      if (auto held = held_problem(b, b)) {
        return diagnostic("cannot keep a backup of " + name + ": " +
                          std::string(without_diagnostic_prefix(*held)));
      }
    }
  }
  return std::nullopt;
}

Result<std::optional<std::string>> keep_backup(const std::string& name, BackupKind kind) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !is_kind(st, kind) || S_ISLNK(st.st_mode)) {
    return std::optional<std::string>();
  }
  if (auto problem = backup_problem(name, kind)) {
    return Failure{*problem};
  }
  const std::vector<std::string> chain = backup_chain(name);
  const std::string bak = name + ".bak";
  std::optional<std::string> failed;
  for (std::size_t k = chain.size(); k >= 1 && !failed; --k) {
    failed = move(chain[k - 1], bak + "." + std::to_string(k));
  }
  failed = failed ? failed : move(name, bak);
  if (failed) {
    return Failure{*failed};
  }
  return std::optional<std::string>(bak);
}

OpenedOutput open_output(const RunPath& p) {
  if (p.error != 0) {
    return failed(reason(p, "open", p.error));
  }
  if (p.exists && !S_ISREG(p.st.st_mode)) {
    return open_special(p);
  }
  // A directory that this user may write in but not read is not locked.
  const Fd dir(::open(parent_of(p.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir && errno != EACCES) {
    return failed(reason(p, "open", errno));
  }
  const DirectoryLock turn(dir.get());
  if (auto held = held_problem(p.name, p.target)) {
    return failed(*held);
  }
  OpenedOutput out;
  Result<std::optional<std::string>> kept = keep_backup(p.target, BackupKind::file);
  if (!kept) {
    return failed(kept.reason());
  }
  out.backup = *kept;
  out.fd = Fd(::open(p.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.fd) {
    out.error = reason(p, "open", errno);
    return out;
  }
  struct flock fl = whole_file(F_WRLCK);
  if (::fcntl(out.fd.get(), F_SETLK, &fl) != 0 && (errno == EAGAIN || errno == EACCES)) {
    out.fd.reset();
    out.error = in_use(p, lock_state(p.target).pid);
  }
  return out;
}

OpenedOutput open_output_directory(const RunPath& p) {
  OpenedOutput out;
  if (!p.exists && ::mkdir(p.target.c_str(), 0755) != 0 && errno != EEXIST) {
    out.error = reason(p, "create", errno);
    return out;
  }
  out.fd = Fd(::open(p.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out.fd) {
    out.error = reason(p, "use", errno);
  }
  return out;
}

}  // namespace rsvp::base
