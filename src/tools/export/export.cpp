// The export: DIR/session-NNNN.txt holds the session's result lines exactly
// as they were sent (each checked by the result reader when it came in), so
// that the file is byte for byte the one the program wrote on the
// participant's machine; beside it, DIR/session-NNNN.txt.session.json is the
// last session record the page sent, with every path in it the server's own
// fact (the exported files, the study's list with its digest, no timing log,
// trace or snapshots: none was written here) and a "collection" object added
// (the study, the link's code, the list, when each line and the record came
// in, and the store's flag when the record disagrees with the lines).
// DIR/export.csv lists the sessions with the store's verdict on each. The
// directory is written whole under the output policy
// (base/output_directory.h): an earlier export is kept as DIR.bak. The
// database is opened to read only: an export never creates or migrates one.
#include "tools/export/export.h"

#include <CLI/CLI.hpp>
#include <filesystem>

#include "base/diagnostic.h"
#include "base/output_directory.h"
#include "base/output_writes.h"
#include "study/export_files.h"
#include "study/store.h"
#include "study/study.h"
#include "tools/command.h"

namespace rsvp::tools {

namespace {

namespace fs = std::filesystem;

std::string noun_of(const std::string& name) {
  return name == study::export_index_name  ? "the export's index"
         : name.ends_with(".session.json") ? "the session record"
                                           : "the result file";
}

std::optional<std::string> write_file(const std::string& noun, const std::string& path,
                                      const std::string& text, std::FILE* err) {
  base::RunPaths paths;
  const base::PathId id = paths.add_output(noun, "", path);
  if (auto refusal = paths.check()) {
    return refusal;
  }
  return base::write_whole(paths[id], text, err);
}

std::optional<std::string> export_sessions(const study::Study& s, study::Store& store,
                                           base::OutputDirectory& dir, const std::string& final,
                                           bool previews, std::FILE* out, std::FILE* err) {
  const auto put = [&](const std::string& name,
                       const std::string& text) -> std::optional<std::string> {
    if (auto failed = write_file(noun_of(name), dir.work() + "/" + name, text, err)) {
      return dir.as_named(*failed);
    }
    return std::nullopt;
  };
  const auto done = [&](const std::string& results, std::size_t lines, const std::string& state) {
    std::fprintf(out, "%s: %zu lines, %s\n", results.c_str(), lines, state.c_str());
  };
  return study::make_export(s, store, final, previews, put, done);
}

}  // namespace

int export_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string study_file, output, db;
  bool previews = false;
  CLI::App app{"Writes each session collected online as a result file and its record.",
               "rsvp export"};
  app.add_option("study", study_file, "the study file (TOML)")->required()->type_name("FILE");
  app.add_option("-o", output, "the directory to write")->required()->type_name("DIR");
  app.add_option("--db", db, "the database (default: STUDY.sqlite3 beside the study)")
      ->type_name("FILE|URL");
  app.add_flag("--previews", previews,
               "also the dashboard's preview sessions (marked \"preview\" in their records)");
  if (auto status = parse_command(app, args, out, err)) {
    return *status;
  }
  try {
    const study::Study s = study::load_study(study_file);
    const std::string url = db.empty() ? study::default_database(s) : db;
    if (db.empty() && !fs::exists(url)) {
      base::sayf(err, "export", "no database %s: the study has collected nothing yet", url.c_str());
      return 1;
    }
    const auto store = study::open_store_to_read(url);
    base::OutputDirectory dir("the export directory", "-o", output,
                              {{"the study", s.path}, {"the database", url}},
                              study::export_index_name);
    if (auto refusal = dir.check()) {
      std::fprintf(err, "%s\n", refusal->c_str());
      return 1;
    }
    const std::string final = fs::absolute(output).lexically_normal().string();
    if (auto failed = dir.begin()) {
      std::fprintf(err, "%s\n", failed->c_str());
      return 1;
    }
    if (auto failed = export_sessions(s, *store, dir, final, previews, out, err)) {
      std::fprintf(err, "%s\n", failed->c_str());
      return 1;
    }
    if (auto failed = dir.commit(err)) {
      std::fprintf(err, "%s\n", failed->c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    base::say(err, "export", e.what());
    return 1;
  }
}

}  // namespace rsvp::tools
