#include "tools/report/bids.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "clock/tick_source.h"
#include "experiment/layout.h"
#include "experiment/screens/instructions.h"
#include "experiment/staircase.h"
#include "session/version.h"
#include "tools/report/trial_columns.h"

namespace rsvp::tools::report {

namespace {

using json = nlohmann::ordered_json;

// The entities in BIDS's order: sub, ses, task.
std::string bids_name(const BidsLabel& label) {
  std::string name = "sub-" + label.participant;
  if (!label.session.empty()) {
    name += "_ses-" + label.session;
  }
  return name + "_task-rsvp_beh";
}

std::filesystem::path beh_folder(const std::string& dir, const BidsLabel& label) {
  std::filesystem::path path = std::filesystem::path(dir) / ("sub-" + label.participant);
  if (!label.session.empty()) {
    path /= "ses-" + label.session;
  }
  return path / "beh";
}

json dataset_description(const std::vector<std::string>& authors) {
  json d = {{"Name", "rsvp: letter perception under rapid serial visual presentation"},
            {"BIDSVersion", "1.9.0"},
            {"DatasetType", "raw"}};
  if (!authors.empty()) {
    d["Authors"] = authors;
  }
  d["GeneratedBy"] = {{{"Name", "rsvp"},
                       {"Version", session::version()},
                       {"Description", "rsvp report --bids, from the sessions' result files"}}};
  return d;
}

// "-34, -17, 0, +17 or +34": the change of a staircase's duration after a
// group of 4 control trials with 4, 3, 2, 1 and 0 correct, as the run's
// staircase makes it.
std::string group_steps() {
  std::string text;
  for (int correct = 4; correct >= 0; --correct) {
    experiment::RunState state;
    experiment::BlockCounts counts;
    const experiment::TrialType control{'C', 2, 2};
    const std::int16_t start = state.lett2_time;
    for (int trial = 0; trial < 4; ++trial) {
      experiment::update_staircase(control, trial < correct ? 2 : 0, state.lett2_time, counts,
                                   state);
    }
    const int step = state.lett2_time - start;
    text += (correct == 4   ? ""
             : correct == 0 ? " or "
                            : ", ") +
            std::string(step > 0 ? "+" : "") + std::to_string(step);
  }
  return text;
}

// The README: the task in a few lines, the run's shape as the run has it.
std::string readme_text() {
  const int practice_blocks = -experiment::first_block;
  const int main_blocks = experiment::block_count - practice_blocks;
  return "A letter-perception experiment under rapid serial visual presentation, run with rsvp.\n"
         "\n"
         "Each trial shows a fixation cross and then " +
         std::to_string(experiment::stream_length) +
         " letters, one at a time, at the centre of\n"
         "the screen: green letters are distractors, red letters are targets. The participant "
         "types\n"
         "the red letters in order. Two staircases adapt the letter duration, one for "
         "two-target\n"
         "and one for three-target control trials: a group of 4 control trials changes its\n"
         "staircase's duration by " +
         group_steps() +
         " ticks for 4, 3, 2, 1 or 0 correct.\n"
         "A run is " +
         std::to_string(practice_blocks) + " practice blocks of " +
         std::to_string(experiment::practice_trials) + " trials and " +
         std::to_string(main_blocks) + " main blocks of " +
         std::to_string(experiment::main_trials) +
         " trials.\n"
         "\n"
         "sub-*/[ses-*/]beh/*_beh.tsv hold one row per trial of a session, in the order of the\n"
         "session's result file; task-rsvp_beh.json describes every column. The files were "
         "made\n"
         "by rsvp report --bids from the result files the program wrote during the sessions.\n";
}

json task_sidecar(const std::vector<std::string>& columns) {
  json sidecar = {
      {"TaskName", "rsvp"},
      {"TaskDescription",
       "Report the red target letters of a stream of seven letters shown one at a time; the "
       "letter duration adapts by two staircases."},
      {"Instructions", experiment::instruction_text(1) + "\n" + experiment::instruction_text(5)},
  };
  sidecar.update(bids_sidecar(columns));
  return sidecar;
}

// participants.tsv: each participant once, in the order first seen, with the
// mapping file's other columns from its first result file's row.
std::string participants_tsv(const std::vector<BidsLabel>& labels,
                             const std::vector<std::string>& extra_columns) {
  Table t{{"participant_id"}, {}};
  t.columns.insert(t.columns.end(), extra_columns.begin(), extra_columns.end());
  std::vector<std::string> seen;
  for (const BidsLabel& l : labels) {
    if (std::find(seen.begin(), seen.end(), l.participant) == seen.end()) {
      seen.push_back(l.participant);
      std::vector<std::string> row = {"sub-" + l.participant};
      for (std::size_t c = 0; c < extra_columns.size(); ++c) {
        const std::string v = c < l.extra.size() ? l.extra[c] : "";
        row.push_back(v == "n/a" ? "" : v);
      }
      t.rows.push_back(std::move(row));
    }
  }
  return to_tsv(t);
}

json participants_sidecar(const std::vector<std::string>& extra_columns,
                          const std::string& mapping) {
  json sidecar = {{"participant_id",
                   {{"Description",
                     "The participant's label, from --participants or the result file's name"}}}};
  for (const std::string& c : extra_columns) {
    sidecar[c] = {{"Description", "The column " + c + " of the participants file " + mapping +
                                      ", as the study gave it"}};
  }
  return sidecar;
}

// A session's start as BIDS writes acq_time (the record's started_utc, which
// has that form), or empty when unknown.
std::string acq_time(const Session& s) {
  const std::string t = s.record ? s.record->said.started_utc : "";
  const bool shaped = t.size() == 20 && t[4] == '-' && t[7] == '-' && t[10] == 'T' &&
                      t[13] == ':' && t[16] == ':' && t[19] == 'Z';
  return shaped ? t : "";
}

// sub-P/sub-P_sessions.tsv for each participant with session labels: each
// session's start.
std::vector<std::pair<std::string, std::string>> sessions_files(
    const std::vector<Session>& sessions, const std::vector<BidsLabel>& labels) {
  std::vector<std::pair<std::string, Table>> tables;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (labels[i].session.empty()) {
      continue;
    }
    const std::string name =
        "sub-" + labels[i].participant + "/sub-" + labels[i].participant + "_sessions.tsv";
    auto it =
        std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.first == name; });
    if (it == tables.end()) {
      tables.push_back({name, Table{{"session_id", "acq_time"}, {}}});
      it = tables.end() - 1;
    }
    it->second.rows.push_back({"ses-" + labels[i].session, acq_time(sessions[i])});
  }
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [name, table] : tables) {
    files.push_back({name, to_tsv(table)});
  }
  return files;
}

// sub-P/[ses-S/]sub-P[_ses-S]_scans.tsv: the session's file and its start.
std::string scans_tsv(const Session& s, const BidsLabel& label) {
  return to_tsv(
      Table{{"filename", "acq_time"}, {{"beh/" + bids_name(label) + ".tsv", acq_time(s)}}});
}

json sessions_sidecar() {
  return {{"acq_time",
           {{"LongName", "Session start"},
            {"Description",
             "When the session started, in UTC, from its session record (n/a "
             "without one)"}}}};
}

}  // namespace

bool is_bids_label(const std::string& label) {
  if (label.empty()) {
    return false;
  }
  for (const char c : label) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

json bids_sidecar(const std::vector<std::string>& columns) {
  json sidecar = json::object();
  for (const std::string& column : columns) {
    const auto& all = trial_columns();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const TrialColumn& c) { return c.name == column; });
    if (it == all.end()) {
      throw std::logic_error("no description of the column " + column);
    }
    json entry = {{"LongName", it->long_name}, {"Description", it->description}};
    if (!it->levels.empty()) {
      json levels = json::object();
      for (const auto& [value, meaning] : it->levels) {
        levels[value] = meaning;
      }
      entry["Levels"] = levels;
    }
    if (!it->units.empty()) {
      entry["Units"] = it->units;
    }
    sidecar[column] = entry;
  }
  return sidecar;
}

std::vector<std::string> write_bids(const std::vector<Session>& sessions,
                                    const std::vector<BidsLabel>& labels,
                                    const BidsOptions& options, const std::string& dir) {
  std::filesystem::create_directories(dir);
  const Table first = trials_table({sessions.at(0)}, false);
  std::vector<std::pair<std::string, std::string>> files = {
      {"dataset_description.json", dataset_description(options.authors).dump(2) + "\n"},
      {"README", readme_text()},
      {"participants.tsv", participants_tsv(labels, options.extra_columns)},
      {"participants.json",
       participants_sidecar(options.extra_columns, options.mapping).dump(2) + "\n"},
      {"scans.json", sessions_sidecar().dump(2) + "\n"},
      {"task-rsvp_beh.json", task_sidecar(first.columns).dump(2) + "\n"}};
  for (auto& f : sessions_files(sessions, labels)) {
    files.push_back(std::move(f));
  }
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const std::filesystem::path folder =
        std::filesystem::relative(beh_folder(dir, labels[i]).parent_path(), dir);
    std::string prefix = "sub-" + labels[i].participant;
    prefix += labels[i].session.empty() ? "" : "_ses-" + labels[i].session;
    files.push_back(
        {(folder / (prefix + "_scans.tsv")).string(), scans_tsv(sessions[i], labels[i])});
  }
  std::vector<std::string> written;
  for (const auto& [name, text] : files) {
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
    write_text_file(dir + "/" + name, text);
    written.push_back(dir + "/" + name);
  }
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const std::filesystem::path beh = beh_folder(dir, labels.at(i));
    std::filesystem::create_directories(beh);
    const std::string tsv = (beh / bids_name(labels[i])).string() + ".tsv";
    write_text_file(tsv, to_tsv(trials_table({sessions[i]}, false)));
    written.push_back(tsv);
  }
  return written;
}

}  // namespace rsvp::tools::report
