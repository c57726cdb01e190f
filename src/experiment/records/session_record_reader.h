// Reading a session record back: the one reader of what session_record.h
// writes, for every tool that reads records. A record is taken only when its
// text is one JSON object nested no deeper than a record is (checked before
// it is parsed), with no top-level key the record does not have, and each
// key the record has of the type the program writes; then interpreted once,
// as a RecordedSession, for every tool that reads what a record says (rsvp
// show, rsvp report, the collection server and its export): a value missing,
// or null, is a missing fact there, never a tool's own guess.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include "base/result.h"

namespace rsvp::experiment {

using Json = nlohmann::ordered_json;

// The deepest a record nests (the record itself is 1; an observer's spec in
// its options is 3).
inline constexpr int session_record_depth_limit = 8;

// A trial whose display was not as scheduled or not watched.
struct AffectedTrial {
  int block = 0;
  int trial = 0;  // its position in the block
  long long frames_missed = 0;
  bool focus_lost = false;
  bool hidden = false;  // a page's tab hidden (only a page's record says so)
  bool operator==(const AffectedTrial&) const = default;
};

// A finished block's counter line and staircases.
struct RecordedBlock {
  std::optional<long long> block, trials, lett2_time, lett3_time, c2, c3, r2, r3;
};

// What a session record says, each fact as the program wrote it; nothing
// (or "") where the record has no such key or it is null.
struct RecordedSession {
  std::optional<long long> format;
  std::string program_name, program_version;
  std::string host_name;
  std::string started_utc, ended_utc;  // ended_utc "" while the run was going
  std::optional<long long> time_of_day;
  bool time_of_day_given = false;

  struct Options {
    std::string keys;                         // the key script's path, or "observer"
    std::string observer;                     // the simulated participant's spec
    std::optional<std::uint64_t> batch_seed;  // a session of a simulated batch
    std::string timing_log;
  } options;

  struct TrialList {
    std::string path, sha256;
    std::optional<long long> bytes;
  } trial_list;
  std::string result_path, result_backup;  // the earlier result file kept, if any
  std::string language;                    // the texts file's; "" for the protocol's own texts

  struct Display {
    std::string backend, driver;
    std::optional<long long> width_px, height_px, scale;
    std::optional<double> refresh_hz;
    bool frame_locked = false;
    std::optional<double> timer_resolution_us;  // a browser's
    std::string user_agent;                     // a browser's
  } display;
  std::string clock_source;

  std::vector<RecordedBlock> blocks;
  std::optional<long long> focus_losses;  // how often the focus was lost; none: not kept
  // A page's record: it watched its tab (its trials' `hidden` means something).
  bool tab_watched = false;

  struct Timing {
    std::optional<long long> intervals;  // none: the record has no timing
    long long outside_bounds = 0;
    std::optional<double> largest_overshoot_us;
    std::optional<long long> frames_missed;  // frame-locked runs
    // None when the record keeps no such list (one from before it was kept).
    std::optional<std::vector<AffectedTrial>> trials_affected;
  } timing;

  struct Ending {
    std::string kind;  // "complete", "experimenter_abort", "running" ...; "" for none
    std::string detail;
    std::optional<int> status;
    std::optional<long long> result_lines;
  } ending;
};

// The record in `text`, or why it is none: the JSON parser's message, "not a
// JSON object", nested too deep, or the key that is unknown or of another
// type. A record `rsvp export` wrote (with its "collection") is one.
base::Result<Json> parse_session_record(const std::string& text);

// A record as a participant's run sends it to the collection server: the
// same rules, its "format" this program's and its "ending" there with its
// kind and its result lines, and no "collection" (that is the server's own,
// added at export).
base::Result<RecordedSession> read_collected_record(const std::string& text);

// What `record` (one the reader took) says.
RecordedSession recorded_session(const Json& record);

// The record in `text` read and interpreted: parse_session_record, then
// recorded_session.
base::Result<RecordedSession> read_recorded_session(const std::string& text);

}  // namespace rsvp::experiment
