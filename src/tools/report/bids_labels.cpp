#include "tools/report/bids_labels.h"

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "base/result.h"
#include "tools/report/bids.h"

namespace rsvp::tools::report {

namespace fs = std::filesystem;

namespace {

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The letters and digits right after `key` ("sub-", "ses-") in `stem`, if any.
std::optional<std::string> entity(const std::string& stem, const std::string& key) {
  for (std::size_t at = stem.find(key); at != std::string::npos; at = stem.find(key, at + 1)) {
    if (at == 0 || !is_alnum(stem[at - 1])) {
      std::string label;
      for (std::size_t i = at + key.size(); i < stem.size() && is_alnum(stem[i]); ++i) {
        label += stem[i];
      }
      return label;
    }
  }
  return std::nullopt;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
    cells.push_back(line.substr(at, tab - at));
  }
  cells.push_back(line.substr(at));
  return cells;
}

std::string without_prefix(const std::string& label, const std::string& prefix) {
  return label.rfind(prefix, 0) == 0 ? label.substr(prefix.size()) : label;
}

std::string same_file_key(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

struct MappingRow {
  std::string result_file;
  BidsLabel label;
  int line;
};

// The mapping file read: its rows, and its columns beyond the three named.
struct Mapping {
  std::vector<MappingRow> rows;
  std::vector<std::string> extra_columns;
};

// The mapping in `text`, or the line that refuses it.
base::Result<Mapping> read_mapping(const std::string& name, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  const std::vector<std::string> header = split_tabs(line);
  std::map<std::string, std::size_t> column;
  for (std::size_t i = 0; i < header.size(); ++i) {
    column[header[i]] = i;
  }
  if (column.count("result_file") == 0 || column.count("participant") == 0) {
    return base::Failure{name +
                         ":1: the first line must name the tab-separated columns result_file, "
                         "participant and (optionally) session"};
  }
  std::vector<std::string> extra_columns;
  for (const std::string& h : header) {
    if (h != "result_file" && h != "participant" && h != "session") {
      extra_columns.push_back(h);
    }
  }
  std::vector<MappingRow> rows;
  for (int number = 2; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty()) {
      continue;
    }
    const std::vector<std::string> cells = split_tabs(line);
    auto cell = [&](const char* key) {
      const auto it = column.find(key);
      return it == column.end() || it->second >= cells.size() ? std::string() : cells[it->second];
    };
    MappingRow row{
        cell("result_file"),
        {without_prefix(cell("participant"), "sub-"), without_prefix(cell("session"), "ses-"), {}},
        number};
    for (const std::string& extra : extra_columns) {
      row.label.extra.push_back(cell(extra.c_str()));
    }
    if (row.label.session == "n/a") {
      row.label.session.clear();
    }
    const bool session_ok = row.label.session.empty() || is_bids_label(row.label.session);
    if (row.result_file.empty() || !is_bids_label(row.label.participant) || !session_ok) {
      return base::Failure{
          name + ":" + std::to_string(number) +
          ": a row needs a result file, a participant label and an optional session label, "
          "each label of letters and digits only"};
    }
    rows.push_back(row);
  }
  return Mapping{std::move(rows), std::move(extra_columns)};
}

// The mapping row of `path`: by the same file, else by its name alone.
const MappingRow* row_of(const std::string& path, const std::vector<MappingRow>& rows,
                         const std::string& mapping_dir) {
  const std::string key = same_file_key(path);
  for (const MappingRow& row : rows) {
    const fs::path given(row.result_file);
    const fs::path resolved = given.is_absolute() ? given : fs::path(mapping_dir) / given;
    if (same_file_key(resolved.string()) == key) {
      return &row;
    }
  }
  for (const MappingRow& row : rows) {
    if (fs::path(row.result_file).filename() == fs::path(path).filename() &&
        !fs::path(row.result_file).has_parent_path()) {
      return &row;
    }
  }
  return nullptr;
}

std::string bids_text(const BidsLabel& l) {
  return "sub-" + l.participant + (l.session.empty() ? "" : " ses-" + l.session);
}

}  // namespace

BidsLabel label_from_file_name(const std::string& path) {
  const std::string stem = fs::path(path).stem().string();
  if (const auto participant = entity(stem, "sub-"); participant && !participant->empty()) {
    return {*participant, entity(stem, "ses-").value_or(""), {}};
  }
  BidsLabel label;
  for (const char c : stem) {
    label.participant += is_alnum(c) ? std::string(1, c) : "";
  }
  return label;
}

Labelling label_result_files(const std::vector<std::string>& result_paths,
                             const std::string& mapping_path, const std::string& mapping_text,
                             bool unique) {
  Labelling out;
  std::vector<MappingRow> rows;
  if (!mapping_path.empty()) {
    base::Result<Mapping> mapping = read_mapping(mapping_path, mapping_text);
    if (!mapping) {
      out.refusal = mapping.reason();
      return out;
    }
    rows = std::move(mapping->rows);
    out.extra_columns = std::move(mapping->extra_columns);
  }
  const std::string mapping_dir = fs::path(mapping_path).parent_path().string();
  const std::string how =
      "give each result file its participant and session in --participants "
      "FILE.tsv (tab-separated columns result_file, participant, session)";
  std::map<std::pair<std::string, std::string>, std::string> taken;
  for (const std::string& path : result_paths) {
    BidsLabel label = label_from_file_name(path);
    if (!mapping_path.empty()) {
      const MappingRow* row = row_of(path, rows, mapping_dir.empty() ? "." : mapping_dir);
      if (row == nullptr) {
        out.refusal = "--participants " + mapping_path + " has no row for " + path;
        return out;
      }
      label = row->label;
    } else if (label.participant.empty() && unique) {
      out.refusal = "--bids: the name of " + path + " gives no participant label; " + how;
      return out;
    } else if (label.participant.empty()) {
      label.participant = path;  // a participant of its own, for the group results
    }
    const auto [it, fresh] = taken.emplace(std::pair(label.participant, label.session), path);
    if (unique && !fresh) {
      out.refusal = "--bids: " + it->second + " and " + path + " would both be " +
                    bids_text(label) + "; " + how;
      return out;
    }
    out.labels.push_back(label);
  }
  return out;
}

}  // namespace rsvp::tools::report
