#include "tools/simulate/batch_files.h"
#include "base/diagnostic.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/output_writes.h"
#include "base/path_names.h"
#include "experiment/records/session_record.h"

namespace rsvp::tools {

namespace {

using base::base_of;
using base::parent_of;

// False for an empty string, so a name ending in ".bak." does not count as a backup.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `rest` with a backup's ending (".bak", ".bak.N") taken off; whether it had one.
bool strip_backup(std::string& rest) {
  // Searching from the end takes off only the last ending: "a.bak.bak.2" becomes "a.bak". When the
  // result is false, `rest` is unchanged.
  const std::size_t bak = rest.rfind(".bak");
  if (bak == std::string::npos) {
    return false;
  }
  const std::string tail = rest.substr(bak + 4);
  if (!tail.empty() && !(tail[0] == '.' && all_digits(tail.substr(1)))) {
    return false;
  }
  rest.erase(bak);
  return true;
}

std::string reason(const std::string& verb, const std::string& dir, int error) {
  return base::diagnostic("cannot " + verb + " the result directory " + dir + ": " +
                          std::strerror(error));
}

}  // namespace

std::string session_file_name(const std::string& dir, long long session) {
  char name[48];
  // Six digits is a minimum: session 7 gives session-000007.txt, and 1234567 keeps all seven
  // digits.
  std::snprintf(name, sizeof name, "/session-%06lld.txt", session);
  return dir + name;
}

std::optional<long long> session_named(const std::string& base) {
  std::string rest = base;
  // The backup's ending stands outermost, so it must go before the record's:
  // session-000012.txt.session.json.bak.1 is session 12.
  strip_backup(rest);
  const std::string record = ".session.json";
  if (rest.size() > record.size() && rest.ends_with(record)) {
    rest.erase(rest.size() - record.size());
  }
  const std::string head = "session-", tail = ".txt";
  if (!rest.starts_with(head) || !rest.ends_with(tail)) {
    return std::nullopt;
  }
  const std::string digits = rest.substr(head.size(), rest.size() - head.size() - tail.size());
  long long n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Building the name again from n rejects other spellings of a number, such as session-12.txt or
  // session-0000012.txt. The digit check rejects a minus sign, which from_chars would accept.
  if (!all_digits(digits) || error != std::errc() || end != digits.data() + digits.size() ||
      session_file_name("", n) != "/" + rest) {
    return std::nullopt;  // not the name this program gives session n
  }
  return n;
}

BatchFiles::BatchFiles(const std::string& trials, const std::string& csv, std::string results_dir,
                       SessionRange sessions)
    : trials_(trials), csv_name_(csv), dir_(std::move(results_dir)), sessions_(sessions) {
  // The trial list must be added first, because refusal() looks it up as paths_[0].
  paths_.add_input("the trial list", trials);
  if (csv != "-") {
    csv_ = paths_.add_output("the CSV file", "-o", csv);
  }
  if (!dir_.empty()) {
    // A separate set of paths is used only to get the absolute name, so the directory takes no
    // part in the check of paths_.
    base::RunPaths dir;
    dir_absolute_ = dir[dir.add_input("the result directory", dir_)].absolute;
  }
}

// The policy's own check of one session's files beside the trial list and
// the CSV: the CSV comes last, so that it is the one refused.
std::optional<std::string> BatchFiles::session_refusal(long long session) const {
  base::RunPaths p;
  p.add_input("the trial list", trials_);
  const std::string result = session_file_name(dir_, session);
  const std::string of = " of session " + std::to_string(session);
  p.add_output("the result file" + of, "", result);
  p.add_output("the session record" + of, "", experiment::session_record_path(result));
  if (csv_) {
    p.add_output("the CSV file", "-o", csv_name_);
  }
  return p.check();
}

// The trial list or the CSV named like a file of one of the batch's sessions.
std::optional<std::string> BatchFiles::name_refusal(const base::RunPath& path) const {
  if (parent_of(path.absolute) != dir_absolute_) {
    return std::nullopt;
  }
  const std::optional<long long> session = session_named(base_of(path.absolute));
  if (!session || *session < sessions_.first || *session > sessions_.last) {
    return std::nullopt;
  }
  if (auto refusal = session_refusal(*session)) {
    return refusal;
  }
  // What is left is a name of a session file's backups, which the session
  // moves when it keeps its earlier files.
  const std::string what = path.output ? path.option + " names" : path.noun;
  return base::diagnostic(what + " " + path.name + ", a backup's name of session " +
                          std::to_string(*session) + " in --results " + dir_ +
                          "; choose another file");
}

std::optional<std::string> BatchFiles::directory_refusal() const {
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0) {
    // open() makes a single directory level, so the parent must already exist and be writable.
    if (::access(parent_of(dir_absolute_).c_str(), W_OK | X_OK) != 0) {
      return reason("create", dir_, errno);
    }
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) {
    return reason("use", dir_, ENOTDIR);
  }
  DIR* dir = ::opendir(dir_.c_str());
  if (dir == nullptr || ::access(dir_.c_str(), W_OK | X_OK) != 0) {
    // Saved at once, since closedir may change errno.
    const int error = errno;
    if (dir != nullptr) {
      ::closedir(dir);
    }
    return reason("use", dir_, error);
  }
  // The batch's session files already there: links to an input, files a live
  // run holds.
  std::optional<std::string> refusal;
  // Going through the names present, not the batch's numbers, keeps the work to the size of the
  // directory.
  while (const dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    // Backups are passed over; only a result file or record under its own name leads to a check of
    // its session.
    const auto session = strip_backup(name) ? std::nullopt : session_named(name);
    if (session && *session >= sessions_.first && *session <= sessions_.last) {
      if ((refusal = session_refusal(*session))) {
        break;
      }
    }
  }
  ::closedir(dir);
  return refusal;
}

// The first problem found wins: the paths against each other, then names inside the results
// directory, then whether the CSV can be written, and last the directory itself.
std::optional<std::string> BatchFiles::refusal() const {
  if (auto r = paths_.check()) {
    return r;
  }
  if (!dir_.empty()) {
    if (auto r = name_refusal(paths_[0])) {  // the trial list
      return r;
    }
    if (auto r = csv_ ? name_refusal(paths_[*csv_]) : std::nullopt) {
      return r;
    }
  }
  if (csv_) {
    if (auto r = base::writable_problem(paths_[*csv_])) {
      return r;
    }
  }
  return dir_.empty() ? std::nullopt : directory_refusal();
}

std::optional<std::string> BatchFiles::open(std::FILE* notes) {
  // EEXIST is accepted because the directory may be from an earlier run or just made by another
  // part of the batch. If the CSV then fails to open, a directory made here stays.
  if (!dir_.empty() && ::mkdir(dir_.c_str(), 0755) != 0 && errno != EEXIST) {
    return reason("create", dir_, errno);
  }
  if (!csv_) {
    return std::nullopt;
  }
  base::OpenedOutput out = base::open_output(paths_[*csv_]);
  if (!out.fd) {
    return out.error;
  }
  base::note_backup(notes, paths_[*csv_], out);
  csv_fd_ = std::move(out.fd);
  return std::nullopt;
}

}  // namespace rsvp::tools
