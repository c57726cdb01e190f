#include "experiment/records/session_record.h"
#include "base/diagnostic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "base/path_names.h"
#include "experiment/records/result_file.h"
#include "experiment/records/session_record_keys.h"

namespace rsvp::experiment {

namespace {

std::string utc_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string reason(int error) {
  return std::strerror(error);
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // where the file system cannot, the rename itself has to do
    ::close(fd);
  }
}

std::string directory_of(const std::string& path) {
  const std::filesystem::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

}  // namespace

std::string session_record_path(const std::string& results) {
  return base::where_links_end(results) + ".session.json";
}

std::optional<std::string> write_temporary(const std::string& path, const std::string& text,
                                           std::string& temp) {
  const std::string name = base::temporary_name_for(path);
  std::vector<char> chars(name.begin(), name.end());
  chars.push_back('\0');
  const int fd = ::mkostemp(chars.data(), O_CLOEXEC);
  if (fd < 0) {
    return reason(errno);
  }
  const bool written =
      ::fchmod(fd, 0644) == 0 && write_all(fd, text) == text.size() && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!written) {
    ::unlink(chars.data());
    return reason(error);
  }
  temp = chars.data();
  return std::nullopt;
}

std::optional<std::string> rename_over(const std::string& temp, const std::string& path) {
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return reason(error);
  }
  sync_directory(directory_of(path));
  return std::nullopt;
}

std::optional<std::string> write_atomically(const std::string& path, const std::string& text) {
  std::string temp;
  if (auto failed = write_temporary(path, text, temp)) {
    return failed;
  }
  return rename_over(temp, path);
}

SessionRecord::SessionRecord(std::string path, SessionFacts facts, const clock::Clock& clock,
                             const TimingLog& timing, std::FILE* diagnostics, int lock_fd,
                             RecordWrites writes)
    : path_(std::move(path)),
      facts_(std::move(facts)),
      clock_(clock),
      timing_(timing),
      diagnostics_(diagnostics),
      lock_fd_(lock_fd),
      writes_(writes) {}

SessionRecord::~SessionRecord() {
  release_lock();
}

void SessionRecord::release_lock() {
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

void SessionRecord::run_started(const RunStart& start) {
  started_ = true;
  started_utc_ = utc_now();
  time_of_day_ = static_cast<long long>(clock_.time_of_day());
  backup_ = start.result_backup ? Json(*start.result_backup) : Json(nullptr);
  if (writes_ == RecordWrites::as_it_goes) {
    write(false);
  }
}

void SessionRecord::trial_started(int /*block*/, int /*trial*/) {
  misses_before_trial_ = timing_.misses();
  trial_focus_lost_ = !focused_;
  trial_hidden_ = hidden_;
}

void SessionRecord::trial_done(const TrialDone& d) {
  const int missed = timing_.misses() - misses_before_trial_;
  if (missed > 0 || trial_focus_lost_ || trial_hidden_) {
    namespace key = record_key::of_trial_affected;
    Json affected = {{key::block, d.block},
                     {key::trial, d.trial},
                     {key::frames_missed, missed},
                     {key::focus_lost, trial_focus_lost_}};
    if (!layout_changes_.is_null()) {
      affected[key::hidden] = trial_hidden_;
    }
    trials_affected_.push_back(std::move(affected));
  }
  if (!started_ || !d.last()) {
    return;
  }
  Json blocks = blocks_;
  namespace key = record_key::of_block;
  blocks.push_back({{key::block, d.block},
                    {key::trials, d.num_trials},
                    {key::lett2_time, d.state.lett2_time},
                    {key::lett3_time, d.state.lett3_time},
                    {key::c2, d.counts.count_c2},
                    {key::c3, d.counts.count_c3},
                    {key::r2, d.counts.count_r2},
                    {key::r3, d.counts.count_r3}});
  // Made and synced now, renamed into place once the counter line is written.
  const int lines = ending_.result_lines;
  ending_.result_lines += d.num_trials + 1;  // its result lines and its counter line
  compose(blocks);
  ending_.result_lines = lines;
  if (writes_ == RecordWrites::at_end) {
    block_pending_ = true;
    return;
  }
  prepared_text_ = text();
  if (const auto failed = write_temporary(path_, prepared_text_, prepared_)) {
    warn(*failed, false);
  }
}

void SessionRecord::block_done(const TrialDone& d) {
  if (!std::exchange(block_pending_, false)) {
    if (prepared_.empty()) {
      return;
    }
    const std::string temp = std::exchange(prepared_, "");
    if (const auto failed = rename_over(temp, path_)) {
      warn(*failed, false);
    } else if (told_) {
      told_(prepared_text_);
    }
  }
  blocks_ = document_["blocks"];
  ending_.result_lines += d.num_trials + 1;
}

void SessionRecord::focus_changed(bool focused, const std::string& where) {
  // Kept for the next write: this may come during a stream.
  namespace key = record_key::of_focus_change;
  focus_changes_.push_back(
      {{key::focus, focused ? "returned" : "lost"}, {key::utc, utc_now()}, {key::where, where}});
  focused_ = focused;
  trial_focus_lost_ = trial_focus_lost_ || !focused;
}

void SessionRecord::layout_changed(const pc::LayoutChange& change, const std::string& where) {
  // Kept for the next write, like a focus change.
  if (layout_changes_.is_null()) {
    layout_changes_ = Json::array();
  }
  if (change.what == "hidden" || change.what == "visible") {
    hidden_ = change.what == "hidden";
    trial_hidden_ = trial_hidden_ || hidden_;
  }
  if (layout_changes_.size() >= max_layout_changes) {
    return;
  }
  namespace key = record_key::of_layout_change;
  layout_changes_.push_back({{key::what, change.what},
                             {key::utc, change.utc.empty() ? utc_now() : change.utc},
                             {key::where, where},
                             {key::css_width, change.css_width},
                             {key::css_height, change.css_height},
                             {key::device_pixel_ratio, change.device_pixel_ratio},
                             {key::fullscreen, change.fullscreen},
                             {key::scale, change.scale}});
}

void SessionRecord::run_ended(const Ending& ending) {
  if (started_) {
    if (!prepared_.empty()) {  // the counter line could not be written
      ::unlink(prepared_.c_str());
      prepared_.clear();
    }
    ending_ = ending;
    ended_utc_ = utc_now();
    write(true);
  }
  release_lock();
}

// Bytes that are not UTF-8 (a file name may hold any) become U+FFFD instead of
// failing the dump.
std::string SessionRecord::text() const {
  return document_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void SessionRecord::compose(const Json& blocks) {
  const bool running = ending_.kind == EndingKind::running;
  namespace key = record_key;
  Json ending = {{key::of_ending::kind, name_of(ending_.kind)},
                 {key::of_ending::detail,
                  running || ending_.detail.empty() ? Json(nullptr) : Json(ending_.detail)},
                 {key::of_ending::status, running ? Json(nullptr) : Json(ending_.status)},
                 {key::of_ending::result_lines, ending_.result_lines}};
  const bool frame_locked = facts_.display.value(key::of_display::frame_locked, false);
  Json timing = {
      {key::of_timing::intervals, timing_.intervals()},
      {key::of_timing::outside_bounds, timing_.outside()},
      {key::of_timing::largest_overshoot_us,
       static_cast<double>(timing_.largest_overshoot_ns()) / 1000.0},
      {key::of_timing::frames_missed, frame_locked ? Json(timing_.misses()) : Json(nullptr)},
      {key::of_timing::trials_affected, trials_affected_}};
  document_ = {
      {key::format, session_record_format},
      {key::program, facts_.program},
      {key::command_line, facts_.command_line},
      {key::options, facts_.options},
      {key::host, facts_.host},
      {key::started_utc, started_utc_},
      {key::ended_utc, ended_utc_},
      {key::time_of_day, time_of_day_},
      {key::time_of_day_given, facts_.time_of_day_given},
      {key::trial_list, facts_.trial_list},
      {key::result_file,
       {{key::of_result_file::path, facts_.result_path}, {key::of_result_file::backup, backup_}}},
      {key::display, facts_.display},
      {key::clock, facts_.clock},
      {key::blocks, blocks},
      {key::focus_changes, focus_changes_},
      {key::timing, timing},
      {key::ending, ending},
  };
  if (!facts_.texts.is_null()) {
    document_[key::texts] = facts_.texts;
  }
  if (!layout_changes_.is_null()) {
    document_[key::layout_changes] = layout_changes_;
  }
}

void SessionRecord::write(bool last) {
  compose(blocks_);
  const std::string written = text();
  const auto failed = write_atomically(path_, written);
  if (failed) {
    warn(*failed, last);
  } else if (told_) {
    told_(written);
  }
  final_write_failed_ = last && failed.has_value();
}

void SessionRecord::warn(const std::string& reason, bool last) {
  if (!warned_ || last) {
    base::write_diagnostic(diagnostics_, "cannot write the session record %s: %s%s\n",
                           path_.c_str(), reason.c_str(), last ? "" : "; the run goes on");
    warned_ = true;
  }
}

}  // namespace rsvp::experiment
