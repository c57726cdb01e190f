#include "tools/report/session_sources.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/files.h"
#include "base/outputs.h"
#include "experiment/file_digest.h"
#include "experiment/layout.h"
#include "experiment/trial_list.h"

namespace rsvp::tools::report {

namespace {

// False also for a directory and when the file system reports an error.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The record's timing, with the trials it lists as affected by (block,
// position).
std::optional<TimingVerdict> verdict_of(const experiment::RecordedSession& said) {
  const auto& t = said.timing;
  if (!t.intervals) {
    return std::nullopt;
  }
  TimingVerdict v{.intervals = *t.intervals,
                  .outside_bounds = t.outside_bounds,
                  .largest_overshoot_us = t.largest_overshoot_us.value_or(0),
                  .frames_missed = t.frames_missed,
                  .tab_watched = said.tab_watched,
                  .trials_affected = std::nullopt};
  if (t.trials_affected) {
    v.trials_affected.emplace();
    for (const experiment::AffectedTrial& a : *t.trials_affected) {
      (*v.trials_affected)[{a.block, a.trial}] = a;
    }
  }
  return v;
}

}  // namespace

std::optional<RecordSummary> read_session_record(const std::string& result_path,
                                                 std::vector<std::string>& warnings) {
  const std::string path = base::where_links_end(result_path) + ".session.json";
  if (!exists(path)) {
    return std::nullopt;
  }
  const base::WholeFile text = base::read_whole(path);
  auto read = experiment::read_recorded_session(text.text.value_or(""));
  if (!text.text || !read) {
    warnings.push_back(path + ": not a session record (" +
                       (text.text ? read.reason() : std::string("it cannot be read")) +
                       "); not used");
    return std::nullopt;
  }
  RecordSummary r{.path = path, .said = std::move(*read), .timing = std::nullopt};
  r.timing = verdict_of(r.said);
  return r;
}

namespace {

// A relative path in a record is tried as given, then beside the record.
std::string locate(const std::string& path, const std::string& record_path) {
  // The path as given wins if it exists from the current directory. Otherwise "lists/a.txt" in the
  // record /data/p01.session.json becomes /data/lists/a.txt, which is not checked here.
  if (path.empty() || path.front() == '/' || exists(path)) {
    return path;
  }
  const std::filesystem::path beside = std::filesystem::path(record_path).parent_path() / path;
  return beside.string();
}

// Reads the list as a run does (two demonstration lines before each practice
// block) up to its end or its first unreadable line.
TrialCodes codes_of_list(std::FILE* file, const std::string& name) {
  TrialCodes codes;
  experiment::TrialListReader reader(file, name);
  char letter[7];
  try {
    for (const experiment::ListPlace& place : experiment::reading_order()) {
      char code = 0;
      if (place.demonstration) {
        // Demonstration lines carry no code to keep, but they must be read to bring the reader to
        // the next trial line.
        reader.read_demo_line(letter);
      } else {
        reader.read_trial_line(code, letter);
        // Stored only after the line was read, so the line that throws leaves no entry.
        codes[{place.block, place.index}] = code;
      }
    }
  } catch (const std::exception&) {
    // A list that ends early serves the trials it has.
  }
  return codes;
}

}  // namespace

std::string trial_list_location(const RecordSummary& record) {
  return locate(record.said.trial_list.path, record.path);
}

std::optional<TrialCodes> read_trial_codes(const RecordSummary& record,
                                           std::vector<std::string>& warnings) {
  if (record.said.trial_list.path.empty() || record.said.trial_list.sha256.empty()) {
    return std::nullopt;
  }
  const std::string path = trial_list_location(record);
  const auto digest = experiment::digest_of_file(path);
  if (!digest) {
    warnings.push_back(record.path + ": the trial list " + path +
                       " cannot be read; trial-type codes left empty");
    return std::nullopt;
  }
  if (digest->sha256 != record.said.trial_list.sha256) {
    warnings.push_back(record.path + ": the trial list " + path +
                       " has changed since the run (its SHA-256 differs); codes left empty");
    return std::nullopt;
  }
  std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    return std::nullopt;
  }
  return codes_of_list(f.get(), path);
}

}  // namespace rsvp::tools::report
