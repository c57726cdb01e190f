// What a session record says, read once from a record the reader took
// (session_record_reader.cpp has already checked each key's type, so a value
// of another type is only ever a missing one here).
#include "experiment/records/session_record_keys.h"
#include "experiment/records/session_record_reader.h"

namespace rsvp::experiment {

namespace {

namespace key = record_key;

// An object's member `name`, or nullptr when it has none.
const Json* member_of(const Json& object, const char* name) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

const Json& object_at(const Json& record, const char* name) {
  static const Json none = Json::object();
  const Json* v = member_of(record, name);
  return v != nullptr && v->is_object() ? *v : none;
}

std::string text_of(const Json& object, const char* name) {
  const Json* v = member_of(object, name);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

std::optional<long long> count_of(const Json& object, const char* name) {
  const Json* v = member_of(object, name);
  return v != nullptr && v->is_number_integer() ? std::optional<long long>(v->get<long long>())
                                                : std::nullopt;
}

std::optional<double> number_of(const Json& object, const char* name) {
  const Json* v = member_of(object, name);
  return v != nullptr && v->is_number() ? std::optional<double>(v->get<double>()) : std::nullopt;
}

bool flag_of(const Json& object, const char* name) {
  const Json* v = member_of(object, name);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

RecordedSession::Options options_of(const Json& o) {
  namespace option = key::of_options;
  RecordedSession::Options options{.keys = text_of(o, option::keys),
                                   .observer = text_of(o, option::observer),
                                   .batch_seed = std::nullopt,
                                   .timing_log = text_of(o, option::timing_log)};
  if (const Json* seed = member_of(o, option::batch_seed);
      seed != nullptr && seed->is_number_unsigned()) {
    options.batch_seed = seed->get<std::uint64_t>();
  }
  return options;
}

RecordedSession::Display display_of(const Json& d) {
  namespace at = key::of_display;
  return {.backend = text_of(d, at::backend),
          .driver = text_of(d, at::driver),
          .width_px = count_of(d, at::width),
          .height_px = count_of(d, at::height),
          .scale = count_of(d, at::scale),
          .refresh_hz = number_of(d, at::refresh_hz),
          .frame_locked = flag_of(d, at::frame_locked),
          .timer_resolution_us = number_of(d, at::timer_resolution_us),
          .user_agent = text_of(d, at::user_agent)};
}

std::vector<RecordedBlock> blocks_of(const Json& record) {
  std::vector<RecordedBlock> blocks;
  const Json* list = member_of(record, key::blocks);
  if (list == nullptr || !list->is_array()) {
    return blocks;
  }
  namespace at = key::of_block;
  for (const Json& b : *list) {
    blocks.push_back({count_of(b, at::block), count_of(b, at::trials), count_of(b, at::lett2_time),
                      count_of(b, at::lett3_time), count_of(b, at::c2), count_of(b, at::c3),
                      count_of(b, at::r2), count_of(b, at::r3)});
  }
  return blocks;
}

std::optional<long long> focus_losses_of(const Json& record) {
  const Json* changes = member_of(record, key::focus_changes);
  if (changes == nullptr || !changes->is_array()) {
    return std::nullopt;
  }
  long long lost = 0;
  for (const Json& change : *changes) {
    lost += text_of(change, key::of_focus_change::focus) == "lost" ? 1 : 0;
  }
  return lost;
}

// Every entry the reader took has its block and its trial.
std::optional<std::vector<AffectedTrial>> trials_affected_of(const Json& timing) {
  const Json* list = member_of(timing, key::of_timing::trials_affected);
  if (list == nullptr || !list->is_array()) {
    return std::nullopt;
  }
  namespace at = key::of_trial_affected;
  std::vector<AffectedTrial> trials;
  for (const Json& t : *list) {
    trials.push_back({.block = static_cast<int>(count_of(t, at::block).value_or(0)),
                      .trial = static_cast<int>(count_of(t, at::trial).value_or(0)),
                      .frames_missed = count_of(t, at::frames_missed).value_or(0),
                      .focus_lost = flag_of(t, at::focus_lost),
                      .hidden = flag_of(t, at::hidden)});
  }
  return trials;
}

RecordedSession::Timing timing_of(const Json& t) {
  namespace at = key::of_timing;
  return {.intervals = count_of(t, at::intervals),
          .outside_bounds = count_of(t, at::outside_bounds).value_or(0),
          .largest_overshoot_us = number_of(t, at::largest_overshoot_us),
          .frames_missed = count_of(t, at::frames_missed),
          .trials_affected = trials_affected_of(t)};
}

RecordedSession::Ending ending_of(const Json& e) {
  namespace at = key::of_ending;
  const auto status = count_of(e, at::status);
  return {.kind = text_of(e, at::kind),
          .detail = text_of(e, at::detail),
          .status = status ? std::optional<int>(static_cast<int>(*status)) : std::nullopt,
          .result_lines = count_of(e, at::result_lines)};
}

}  // namespace

RecordedSession recorded_session(const Json& record) {
  const Json& list = object_at(record, key::trial_list);
  const Json& results = object_at(record, key::result_file);
  return {.format = count_of(record, key::format),
          .program_name = text_of(object_at(record, key::program), key::of_program::name),
          .program_version = text_of(object_at(record, key::program), key::of_program::version),
          .host_name = text_of(object_at(record, key::host), key::of_host::name),
          .started_utc = text_of(record, key::started_utc),
          .ended_utc = text_of(record, key::ended_utc),
          .time_of_day = count_of(record, key::time_of_day),
          .time_of_day_given = flag_of(record, key::time_of_day_given),
          .options = options_of(object_at(record, key::options)),
          .trial_list = {.path = text_of(list, key::of_trial_list::path),
                         .sha256 = text_of(list, key::of_trial_list::sha256),
                         .bytes = count_of(list, key::of_trial_list::bytes)},
          .result_path = text_of(results, key::of_result_file::path),
          .result_backup = text_of(results, key::of_result_file::backup),
          .language = text_of(object_at(record, key::texts), key::of_texts::language),
          .display = display_of(object_at(record, key::display)),
          .clock_source = text_of(object_at(record, key::clock), key::of_clock::source),
          .blocks = blocks_of(record),
          .focus_losses = focus_losses_of(record),
          .tab_watched = record.is_object() && record.contains(key::layout_changes),
          .timing = timing_of(object_at(record, key::timing)),
          .ending = ending_of(object_at(record, key::ending))};
}

}  // namespace rsvp::experiment
