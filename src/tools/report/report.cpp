#include "tools/report/report.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "tools/command.h"
#include "tools/report/bids.h"
#include "tools/report/figures.h"
#include "tools/report/tidy.h"

namespace rsvp::report {

namespace fs = std::filesystem;

namespace {

struct Options {
  std::vector<std::string> inputs;
  std::string dir;
  std::string subject;
};

bool written_beside_a_result_file(const std::string& name) {
  auto ends_with = [&name](const std::string& tail) {
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (ends_with(".session.json") || ends_with(".timing.csv") || ends_with(".bak")) {
    return true;
  }
  const std::size_t bak = name.rfind(".bak.");
  return bak != std::string::npos && bak + 5 < name.size() &&
         name.find_first_not_of("0123456789", bak + 5) == std::string::npos;
}

// Empty when the command line is sound; else the status to end with.
std::optional<int> parse(const std::vector<std::string>& args, Options& o, std::FILE* out,
                         std::FILE* err) {
  CLI::App app("Turns result files into tidy tables, BIDS files and figures.", "rsvp report");
  app.add_option("RESULTS", o.inputs, "result files, or folders of result files")
      ->required()
      ->type_name("FILE|DIR");
  app.add_option("-o,--output", o.dir, "the folder to write the report into")
      ->required()
      ->type_name("DIR");
  app.add_option("--bids", o.subject, "also write BIDS behavioural files for this subject label")
      ->type_name("SUBJECT");
  if (const auto status = tools::parse_command(app, args, out, err)) {
    return status;
  }
  if (!o.subject.empty() && !is_bids_label(o.subject)) {
    std::fprintf(err, "rsvp report: --bids %s: a subject label has letters and digits only\n",
                 o.subject.c_str());
    return 2;
  }
  return std::nullopt;
}

// Every session named once: a second "p01" becomes "p01-2".
void make_names_unique(std::vector<ResultSession>& sessions, std::FILE* err) {
  std::map<std::string, int> seen;
  for (ResultSession& s : sessions) {
    const int n = ++seen[s.name];
    if (n > 1) {
      const std::string renamed = s.name + "-" + std::to_string(n);
      std::fprintf(err, "rsvp report: %s: a session named %s came before; this one is %s\n",
                   s.path.c_str(), s.name.c_str(), renamed.c_str());
      s.name = renamed;
    }
  }
}

// Reads every input; the unsound ones are named and left out.
std::vector<ResultSession> read_inputs(const Options& o, std::FILE* err, bool& all_used) {
  std::vector<ResultSession> sessions;
  for (const std::string& input : o.inputs) {
    for (const std::string& file : result_files_of(input)) {
      ReadOutcome outcome = read_result_file(file);
      if (auto* problem = std::get_if<ReadProblem>(&outcome)) {
        std::fprintf(err, "rsvp report: %s; the file is left out\n", describe(*problem).c_str());
        all_used = false;
      } else {
        sessions.push_back(std::move(std::get<ResultSession>(outcome)));
      }
    }
  }
  make_names_unique(sessions, err);
  return sessions;
}

// An output that would overwrite one of the result files read.
void refuse_overwriting_inputs(const std::vector<Session>& sessions, const std::string& dir) {
  for (const char* name : {"trials.csv", "blocks.csv", "sessions.csv", "report.pdf"}) {
    std::error_code ec;
    const fs::path output = fs::path(dir) / name;
    for (const Session& s : sessions) {
      if (fs::exists(output, ec) && fs::equivalent(output, s.result.path, ec)) {
        throw std::runtime_error(output.string() + " is one of the result files read");
      }
    }
  }
}

void write_outputs(const std::vector<Session>& sessions, const Options& o, std::FILE* out) {
  fs::create_directories(o.dir);
  refuse_overwriting_inputs(sessions, o.dir);
  write_text_file(o.dir + "/trials.csv", to_csv(trials_table(sessions)));
  write_text_file(o.dir + "/blocks.csv", to_csv(blocks_table(sessions)));
  write_text_file(o.dir + "/sessions.csv", to_csv(sessions_table(sessions)));
  std::size_t files = 3;
  if (!o.subject.empty()) {
    files += write_bids(sessions, o.dir, o.subject).size();
  }
  const FigureFiles figures = write_figures(sessions, o.dir);
  files += figures.written.size();
  for (const Session& s : sessions) {
    std::fprintf(out, "%s: %zu trials, %s\n", s.result.name.c_str(), s.result.trials.size(),
                 ending_text(s).c_str());
  }
  std::fprintf(out, "rsvp report: %zu files written to %s (report.pdf: %d pages)\n", files,
               o.dir.c_str(), figures.pdf_pages);
}

}  // namespace

std::vector<std::string> result_files_of(const std::string& argument) {
  std::error_code ec;
  if (!fs::is_directory(argument, ec)) {
    return {argument};
  }
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(argument, ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file(ec) && name[0] != '.' && !written_beside_a_result_file(name)) {
      files.push_back(e.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

int report_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Options o;
  if (const auto status = parse(args, o, out, err)) {
    return *status;
  }
  bool all_used = true;
  std::vector<ResultSession> read = read_inputs(o, err, all_used);
  if (read.empty()) {
    std::fprintf(err, "rsvp report: no result file could be used; nothing written\n");
    return 1;
  }
  std::vector<Session> sessions;
  std::vector<std::string> warnings;
  for (ResultSession& r : read) {
    sessions.push_back(gather_session(std::move(r), warnings));
  }
  for (const std::string& w : warnings) {
    std::fprintf(err, "rsvp report: %s\n", w.c_str());
  }
  try {
    write_outputs(sessions, o, out);
  } catch (const std::exception& e) {
    std::fprintf(err, "rsvp report: %s\n", e.what());
    return 1;
  }
  return all_used ? 0 : 1;
}

}  // namespace rsvp::report
