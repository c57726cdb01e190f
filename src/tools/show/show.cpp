#include "tools/show/show.h"

#include <CLI/CLI.hpp>
#include <optional>

#include "base/diagnostic.h"
#include "base/files.h"
#include "experiment/file_digest.h"
#include "experiment/records/session_record.h"
#include "experiment/records/session_record_reader.h"
#include "tools/command.h"

namespace rsvp::tools {

namespace {

using experiment::RecordedSession;

// A fact as shown: `none` for one the record does not have.
std::string shown(const std::string& text, const std::string& none = "?") {
  return text.empty() ? none : text;
}
std::string shown(const std::optional<long long>& count) {
  return count ? std::to_string(*count) : "?";
}
// A measure as the record writes it (a whole number with its ".0").
std::string shown(const std::optional<double>& measure) {
  return measure ? experiment::Json(*measure).dump() : "?";
}

// Accepts either name: one that ends in the suffix is taken as it is, any other is treated as a
// result file whose record path is looked up.
std::string record_name(const std::string& given) {
  const std::string suffix = ".session.json";
  // The length is tested first because the unsigned subtraction would wrap for a name shorter than
  // the suffix.
  const bool is_record = given.size() >= suffix.size() &&
                         given.compare(given.size() - suffix.size(), suffix.size(), suffix) == 0;
  return is_record ? given : experiment::session_record_path(given);
}

// Where the keys came from, and where the time of day that seeded the
// shuffles: a simulated session of a batch has both from the batch's seed.
void print_keys(const RecordedSession& r, std::FILE* out) {
  const auto& o = r.options;
  const std::string seed = o.batch_seed ? std::to_string(*o.batch_seed) : "";
  std::string where = "";
  if (o.batch_seed) {
    where = " (derived by rsvp simulate from the batch seed " + seed + ")";
  } else if (r.time_of_day_given) {
    where = " (given by --time-of-day)";
  }
  std::fprintf(out, "  shuffles    seeded from the time of day %s%s\n",
               shown(r.time_of_day).c_str(), where.c_str());
  if (!o.observer.empty()) {
    std::fprintf(out, "  keys        a simulated participant: %s%s\n", o.observer.c_str(),
                 o.batch_seed ? (", batch seed " + seed).c_str() : "");
  } else if (!o.keys.empty()) {
    std::fprintf(out, "  keys        the key script %s\n", o.keys.c_str());
  }
}

void print_run(const RecordedSession& r, std::FILE* out) {
  std::fprintf(out, "  run         %s to %s on %s (%s %s)\n", shown(r.started_utc).c_str(),
               shown(r.ended_utc, "-").c_str(), shown(r.host_name).c_str(),
               shown(r.program_name).c_str(), shown(r.program_version, "unknown version").c_str());
  std::fprintf(out, "  trial list  %s, %s bytes, sha256 %s\n", shown(r.trial_list.path).c_str(),
               shown(r.trial_list.bytes).c_str(), shown(r.trial_list.sha256).c_str());
  const auto& ending = r.ending;
  std::fprintf(out, "  results     %s, %s lines", shown(r.result_path).c_str(),
               shown(ending.result_lines).c_str());
  if (!r.result_backup.empty()) {
    std::fprintf(out, "; the earlier file was kept as %s", r.result_backup.c_str());
  }
  std::fputs("\n", out);
  std::fprintf(out, "  ended       %s", shown(ending.kind).c_str());
  if (!ending.detail.empty()) {
    std::fprintf(out, ": %s", ending.detail.c_str());
  }
  const std::optional<long long> status = ending.status;
  std::fprintf(out, "%s\n",
               ending.kind == "running"
                   ? " (no ending was recorded: the run was still going or was killed)"
                   : (" (status " + shown(status) + ")").c_str());
  print_keys(r, out);
  const auto& d = r.display;
  std::fprintf(out, "  display     %s%s, %s x %s, scale %s, %s clock%s\n", shown(d.backend).c_str(),
               d.driver.empty() ? "" : (" " + d.driver).c_str(), shown(d.width_px).c_str(),
               shown(d.height_px).c_str(), shown(d.scale).c_str(), shown(r.clock_source).c_str(),
               d.frame_locked ? ", frame-locked" : "");
}

void print_blocks(const RecordedSession& r, std::FILE* out) {
  if (r.blocks.empty()) {
    std::fputs("  staircase   no block was finished\n", out);
    return;
  }
  std::fputs("  staircase   block  trials  lett2  lett3   c2  c3  r2  r3\n", out);
  for (const experiment::RecordedBlock& b : r.blocks) {
    std::fprintf(out, "              %5s  %6s  %5s  %5s  %3s %3s %3s %3s\n", shown(b.block).c_str(),
                 shown(b.trials).c_str(), shown(b.lett2_time).c_str(), shown(b.lett3_time).c_str(),
                 shown(b.c2).c_str(), shown(b.c3).c_str(), shown(b.r2).c_str(),
                 shown(b.r3).c_str());
  }
}

void print_timing(const RecordedSession& r, std::FILE* out) {
  const auto& t = r.timing;
  std::fprintf(out,
               "  timing      %s intervals, %lld outside their bounds, largest overshoot %s us",
               shown(t.intervals).c_str(), t.outside_bounds, shown(t.largest_overshoot_us).c_str());
  if (t.frames_missed) {
    std::fprintf(out, ", %lld frames missed", *t.frames_missed);
  }
  const bool missed = t.frames_missed.value_or(0) > 0;
  std::fprintf(out, ": %s\n",
               t.outside_bounds == 0 && !missed ? "held" : "did not hold throughout");
}

// The trial list at its recorded path must still be what the run read.
void check_trial_list(const RecordedSession& r, std::FILE* err) {
  const std::string& path = r.trial_list.path;
  const std::string& recorded = r.trial_list.sha256;
  if (path.empty() || recorded.empty()) {
    return;
  }
  const auto now = experiment::digest_of_file(path);
  if (!now) {
    base::sayf(err, "show", "warning: the trial list %s can no longer be read", path.c_str());
  } else if (now->sha256 != recorded) {
    base::sayf(err, "show",
               "warning: the trial list %s has changed since the run: its sha256 is now %s",
               path.c_str(), now->sha256.c_str());
  }
}

}  // namespace

int show_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CLI::App app("Prints a run's session record as a short summary.", "rsvp show");
  std::string given;
  app.add_option("RESULTS", given, "the result file, or its RESULTS.session.json")
      ->required()
      ->type_name("FILE");
  if (const auto status = parse_command(app, args, out, err)) {
    return *status;
  }
  const std::string name = record_name(given);
  const base::WholeFile in = base::read_whole(name);
  if (!in.text) {
    base::sayf(err, "show", "cannot read the session record %s: %s", name.c_str(),
               in.reason().c_str());
    return 1;
  }
  const auto record = experiment::read_recorded_session(*in.text);
  if (!record) {
    base::sayf(err, "show", "%s is not a session record: %s", name.c_str(),
               record.reason().c_str());
    return 1;
  }
  std::fprintf(out, "%s (session record format %s)\n", name.c_str(), shown(record->format).c_str());
  print_run(*record, out);
  print_blocks(*record, out);
  print_timing(*record, out);
  check_trial_list(*record, err);
  return 0;
}

}  // namespace rsvp::tools
