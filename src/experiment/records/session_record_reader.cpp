#include "experiment/records/session_record_reader.h"

#include <functional>
#include <map>

#include "experiment/records/session_record.h"
#include "experiment/records/session_record_keys.h"

namespace rsvp::experiment {

namespace {

namespace key = record_key;

// How deep `text` nests its arrays and objects, read without parsing (so
// that no parser recurses on a hostile text); stops counting past `limit`.
int nesting_of(const std::string& text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) {
        break;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

using Check = std::function<bool(const Json&)>;

bool is_text(const Json& v) {
  return v.is_string() || v.is_null();
}
bool is_count(const Json& v) {
  return v.is_number_integer() || v.is_null();
}
bool is_number(const Json& v) {
  return v.is_number() || v.is_null();
}
bool is_scalar(const Json& v) {
  return v.is_primitive();
}

// Every member of an object (or element of an array) passes `each`.
Check all_of(bool object, Check each) {
  return [object, each](const Json& v) {
    if (object ? !v.is_object() : !v.is_array()) {
      return false;
    }
    for (const auto& item : v) {
      if (!each(item)) {
        return false;
      }
    }
    return true;
  };
}

// An object whose members named in `members` pass their check (a missing
// one is left to the reader); other members pass `others`.
Check object_of(std::map<std::string, Check> members, Check others) {
  return [members = std::move(members), others](const Json& v) {
    if (!v.is_object()) {
      return false;
    }
    for (const auto& [name, value] : v.items()) {
      const auto it = members.find(name);
      if (it == members.end() ? !others(value) : !it->second(value)) {
        return false;
      }
    }
    return true;
  };
}

Check no_other() {
  return [](const Json&) { return false; };
}

// The top-level keys of a record and the types the program writes there.
const std::map<std::string, Check>& top_level() {
  static const std::map<std::string, Check> checks = [] {
    namespace e = key::of_ending;
    std::map<std::string, Check> c;
    c[key::format] = [](const Json& v) { return v.is_number_integer(); };
    c[key::program] = all_of(true, is_text);
    c[key::command_line] = all_of(false, [](const Json& v) { return v.is_string(); });
    c[key::options] = object_of({}, [](const Json& v) {
      return is_scalar(v) || all_of(true, is_scalar)(v) || all_of(false, is_scalar)(v);
    });
    c[key::host] = all_of(true, is_text);
    c[key::started_utc] = is_text;
    c[key::ended_utc] = is_text;
    c[key::time_of_day] = is_count;
    c[key::time_of_day_given] = [](const Json& v) { return v.is_boolean(); };
    c[key::trial_list] = object_of({{key::of_trial_list::path, is_text},
                                    {key::of_trial_list::bytes, is_count},
                                    {key::of_trial_list::sha256, is_text}},
                                   no_other());
    c[key::result_file] = object_of(
        {{key::of_result_file::path, is_text}, {key::of_result_file::backup, is_text}}, no_other());
    c[key::display] = all_of(true, is_scalar);
    c[key::clock] =
        object_of({{key::of_clock::frame_clock_flags, all_of(true, is_scalar)}}, is_scalar);
    c[key::blocks] = all_of(false, all_of(true, is_count));
    c[key::focus_changes] = all_of(false, all_of(true, is_text));
    namespace l = key::of_layout_change;
    const Check is_boolean = [](const Json& v) { return v.is_boolean(); };
    c[key::layout_changes] = all_of(
        false, object_of({{l::what, [](const Json& v) { return v.is_string(); }},
                          {l::utc, is_text},
                          {l::where, is_text},
                          {l::css_width, is_count},
                          {l::css_height, is_count},
                          {l::device_pixel_ratio, [](const Json& v) { return v.is_number(); }},
                          {l::fullscreen, is_boolean},
                          {l::scale, is_count}},
                         no_other()));
    namespace a = key::of_trial_affected;
    const Check is_integer = [](const Json& v) { return v.is_number_integer(); };
    const Check affected = object_of({{a::block, is_integer},
                                      {a::trial, is_integer},
                                      {a::frames_missed, is_integer},
                                      {a::focus_lost, is_boolean},
                                      {a::hidden, is_boolean}},
                                     no_other());
    c[key::timing] = object_of(
        {{key::of_timing::trials_affected, all_of(false,
                                                  [affected](const Json& v) {
                                                    return affected(v) && v.contains(a::block) &&
                                                           v.contains(a::trial);
                                                  })}},
        is_number);
    c[key::ending] = object_of(
        {{e::kind, [](const Json& v) { return v.is_string(); }},
         {e::detail, is_text},
         {e::status, is_count},
         {e::result_lines,
          [](const Json& v) { return v.is_number_integer() && v.get<long long>() >= 0; }}},
        no_other());
    c[key::texts] = object_of({{key::of_texts::path, is_text},
                               {key::of_texts::language, is_text},
                               {key::of_texts::sha256, is_text}},
                              no_other());
    c[key::collection] = object_of({{key::of_collection::lines_received_utc,
                                     all_of(false, [](const Json& v) { return v.is_string(); })}},
                                   is_scalar);
    return c;
  }();
  return checks;
}

base::Result<Json> parse_record(const std::string& text, bool collected) {
  if (nesting_of(text, session_record_depth_limit) > session_record_depth_limit) {
    return base::Failure{"nested deeper than a session record (" +
                         std::to_string(session_record_depth_limit) + " levels)"};
  }
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::exception& e) {
    return base::Failure{e.what()};
  }
  if (!j.is_object()) {
    return base::Failure{"not a JSON object"};
  }
  for (const auto& [name, value] : j.items()) {
    const auto it = top_level().find(name);
    if (it == top_level().end() || (collected && name == key::collection)) {
      return base::Failure{"\"" + name + "\" is no key of a session record"};
    }
    if (!it->second(value)) {
      return base::Failure{"\"" + name + "\" is not what a session record holds there"};
    }
  }
  return j;
}

}  // namespace

base::Result<Json> parse_session_record(const std::string& text) {
  return parse_record(text, false);
}

base::Result<RecordedSession> read_collected_record(const std::string& text) {
  const auto r = parse_record(text, true);
  if (!r) {
    return base::Failure{r.reason()};
  }
  RecordedSession session = recorded_session(*r);
  if (session.format != session_record_format) {
    return base::Failure{"its format is not " + std::to_string(session_record_format)};
  }
  if (session.ending.kind.empty() || !session.ending.result_lines) {
    return base::Failure{"it has no ending with its kind and its result lines"};
  }
  return session;
}

base::Result<RecordedSession> read_recorded_session(const std::string& text) {
  const auto r = parse_record(text, false);
  if (!r) {
    return base::Failure{r.reason()};
  }
  return recorded_session(*r);
}

}  // namespace rsvp::experiment
