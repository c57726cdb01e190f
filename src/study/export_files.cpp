#include "study/export_files.h"

#include <ctime>
#include <set>

#include <filesystem>

#include "experiment/file_digest.h"
#include "experiment/records/session_record.h"
#include "experiment/records/session_record_keys.h"
#include "experiment/records/session_record_reader.h"
#include "study/abandoned.h"
#include "study/platform_ids.h"

namespace rsvp::study {

namespace {

using experiment::Json;
namespace key = experiment::record_key;
namespace fs = std::filesystem;

std::string file_name_of(long long ordinal) {
  char name[32];
  std::snprintf(name, sizeof name, "session-%04lld.txt", ordinal);
  return name;
}

Json collection_of(const Study& s, const StoredSession& session,
                   const std::vector<StoredLine>& lines) {
  Json received = Json::array();
  for (const StoredLine& line : lines) {
    received.push_back(line.received_utc);
  }
  namespace c = key::of_collection;
  return {{c::study, s.name},
          {c::session, session.id},
          {c::participant, session.participant.empty() ? Json() : Json(session.participant)},
          {c::list, session.list_name},
          {c::list_seed, session.list_seed},
          {c::opened_utc, session.opened_utc},
          {c::record_received_utc, session.record_utc ? Json(*session.record_utc) : Json()},
          {c::lines_received_utc, received},
          {c::flag, session.flag ? Json(*session.flag) : Json()}};
}

// The session's record as the page sent it, or, when none came, the little
// that is known, so that every result file has a record beside it.
// A record stored that the record's reader refuses now (kept by an older
// server) is replaced by that little too.
Json record_of(const StoredSession& session, long long lines, const std::string& state) {
  if (session.record) {
    if (auto r = experiment::parse_session_record(*session.record)) {
      return std::move(*r);
    }
  }
  return {{key::format, experiment::session_record_format},
          {key::ending,
           {{key::of_ending::kind, state},
            {key::of_ending::detail, nullptr},
            {key::of_ending::status, nullptr},
            {key::of_ending::result_lines, lines}}}};
}

// The study's list that the session was given, with its digest now; null
// for a list the study's design made.
Json trial_list_of(const Study& s, const StoredSession& session) {
  namespace t = key::of_trial_list;
  for (const std::string& list : s.lists) {
    if (fs::path(list).filename() == session.list_name) {
      const auto digest = experiment::digest_of_file(list);
      return {{t::path, list},
              {t::bytes, digest ? Json(digest->bytes) : Json()},
              {t::sha256, digest ? Json(digest->sha256) : Json()}};
    }
  }
  return {{t::path, nullptr}, {t::bytes, nullptr}, {t::sha256, nullptr}};
}

// The record (its depth bounded by the record's reader) made the export's:
// every path in it the server's own fact, as a native run names its own.
void make_exported(Json& r, const std::string& results, Json trial_list, Json collection) {
  namespace o = key::of_options;
  Json& options = r[key::options];
  if (!options.is_object()) {
    options = Json::object();
  }
  options[o::result_file] = results;
  options[o::session_record] = experiment::session_record_path(results);
  for (const char* written_elsewhere : {o::timing_log, o::trace, o::snapshots}) {
    options[written_elsewhere] = nullptr;
  }
  r[key::trial_list] = std::move(trial_list);
  r[key::result_file] = {{key::of_result_file::path, results},
                         {key::of_result_file::backup, nullptr}};
  r[key::collection] = std::move(collection);
}

// A field of export.csv, quoted when it holds a comma or a quote.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return quoted + "\"";
}

// export.csv's trials_affected: how many trials the record lists as shown
// with a frame missed or not watched; empty when it keeps no such list (no
// record, or one from before the list was kept).
std::string trials_affected_of(const Json& r) {
  const auto& affected = experiment::recorded_session(r).timing.trials_affected;
  return affected ? std::to_string(affected->size()) : std::string();
}

}  // namespace

std::optional<std::string> make_export(const Study& s, Store& store, const std::string& dir,
                                       bool previews, const PutFile& put, const SessionDone& done) {
  std::string index = "file,session,participant,list,state,lines,flag,trials_affected";
  for (const std::string& name : further_id_parameters(s.page.recruitment)) {
    index += "," + csv_field(name);
  }
  index += "\n";
  const std::time_t now = std::time(nullptr);
  const std::set<std::string> preview_ids = store.previews(s.name);
  for (const StoredSession& session : store.sessions(s.name)) {
    const bool preview = preview_ids.contains(session.id);
    if (preview && !previews) {
      continue;
    }
    const auto lines = store.lines(session.id);
    const std::string state = shown_state(s, session, lines, now);
    std::string text;
    for (const StoredLine& line : lines) {
      text += line.text;
    }
    const std::string name = file_name_of(session.ordinal);
    const std::string results = (fs::path(dir) / name).string();
    if (auto failed = put(name, text)) {
      return failed;
    }
    Json r = record_of(session, static_cast<long long>(lines.size()), state);
    Json collection = collection_of(s, session, lines);
    if (preview) {
      collection[key::of_collection::preview] = true;
    }
    make_exported(r, results, trial_list_of(s, session), std::move(collection));
    if (auto failed = put(name + ".session.json",
                          r.dump(2, ' ', false, Json::error_handler_t::replace) + "\n")) {
      return failed;
    }
    index += name + "," + session.id + "," + session.participant + "," + session.list_name + "," +
             state + "," + std::to_string(lines.size()) + "," +
             csv_field(session.flag.value_or("")) + "," + trials_affected_of(r);
    for (const std::string& id : platform_id_values(s.page.recruitment, session.platform_ids)) {
      index += "," + csv_field(id);
    }
    index += "\n";
    if (done) {
      done(results, lines.size(), state);
    }
  }
  return put(export_index_name, index);
}

}  // namespace rsvp::study
