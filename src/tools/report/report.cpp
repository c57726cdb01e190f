#include "tools/report/report.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string_view>
#include <thread>

#include "base/diagnostic.h"
#include "base/files.h"
#include "base/output_directory.h"
#include "tools/command.h"
#include "tools/report/bids.h"
#include "tools/report/figures.h"
#include "tools/report/fits.h"
#include "tools/report/tidy.h"

namespace rsvp::tools::report {

namespace fs = std::filesystem;

namespace {

// The name this command's lines carry: "rsvp report: ...".
constexpr std::string_view command = "report";

struct Options {
  std::vector<std::string> inputs;
  std::string dir;
  bool bids = false;
  std::string participants;          // the mapping file of result files to labels
  std::vector<std::string> authors;  // for the BIDS dataset's description
};

// Tells the program's own side files from results by name alone, so that naming a folder does not
// read them as results.
bool written_beside_a_result_file(const std::string& name) {
  auto ends_with = [&name](const std::string& tail) {
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (ends_with(".session.json") || ends_with(".timing.csv") || ends_with(".bak")) {
    return true;
  }
  // At least one digit must follow and nothing else: "a.bak.12" matches, "a.bak." and "a.bak.1x"
  // do not.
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
  app.add_flag("--bids", o.bids, "also write the sessions as a BIDS dataset in DIR/bids");
  app.add_option("--participants", o.participants,
                 "the participant and session of each result file (TSV: result_file, "
                 "participant, session)")
      ->type_name("FILE.tsv");
  app.add_option("--author", o.authors,
                 "with --bids: an author of the dataset, for dataset_description.json (once "
                 "per author, in order)")
      ->type_name("NAME");
  if (const auto status = tools::parse_command(app, args, out, err)) {
    return status;
  }
  if (o.dir.empty()) {
    return tools::refuse(err, app.get_name(), "-o needs a directory name");
  }
  return std::nullopt;
}

// Every session named once, and so every figure's file: in input order, a
// name whose file name (file_safe) an earlier session took gets "-2", "-3",
// ..., the first that is free ("p01", "p01-2"; "x y" and then "x_y" give
// "x y" and "x_y-2").
void make_names_unique(std::vector<ResultSession>& sessions, std::FILE* err) {
  std::map<std::string, std::string> taken;  // file name -> the session's name
  for (ResultSession& s : sessions) {
    std::string name = s.name;
    for (int n = 2; taken.count(file_safe(name)) > 0; ++n) {
      name = s.name + "-" + std::to_string(n);
    }
    if (name != s.name) {
      const std::string& earlier = taken[file_safe(s.name)];
      if (earlier == s.name) {
        base::sayf(err, command, "%s: a session named %s came before; this one is %s",
                   s.path.c_str(), s.name.c_str(), name.c_str());
      } else {
        base::sayf(err, command,
                   "%s: the session %s would have the figure files of %s, which came before; "
                   "this one is %s",
                   s.path.c_str(), s.name.c_str(), earlier.c_str(), name.c_str());
      }
      s.name = name;
    }
    taken[file_safe(name)] = name;
  }
}

// Reads every input; the unsound ones are named and left out.
std::vector<ResultSession> read_inputs(const Options& o, std::FILE* err, bool& all_used) {
  std::vector<ResultSession> sessions;
  for (const std::string& input : o.inputs) {
    for (const std::string& file : result_files_of(input)) {
      ReadOutcome outcome = read_result_file(file);
      if (auto* problem = std::get_if<ReadProblem>(&outcome)) {
        base::say(err, command, describe(*problem) + "; the file is left out");
        all_used = false;
      } else {
        sessions.push_back(std::move(std::get<ResultSession>(outcome)));
      }
    }
  }
  make_names_unique(sessions, err);
  return sessions;
}

// Everything the report reads: no output may be one of them, hold one or lie
// inside one.
std::vector<base::DirectoryInput> inputs_of(const Options& o,
                                            const std::vector<Session>& sessions) {
  std::vector<base::DirectoryInput> inputs;
  for (const std::string& input : o.inputs) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
      inputs.push_back({"the input folder", input});
    }
    for (const std::string& file : result_files_of(input)) {
      inputs.push_back({"the result file", file});
    }
  }
  if (!o.participants.empty()) {
    inputs.push_back({"the participants file", o.participants});
  }
  for (const Session& s : sessions) {
    if (s.record) {
      inputs.push_back({"the session record", s.record->path});
      if (s.codes) {
        inputs.push_back({"the trial list", trial_list_location(*s.record)});
      }
    }
    if (s.timing) {
      inputs.push_back({"the timing log", s.timing->path});
    }
  }
  return inputs;
}

// Every regular file under `dir`: the files the report consists of.
std::size_t files_under(const std::string& dir) {
  std::size_t files = 0;
  std::error_code ec;
  // An error ends the walk with the count so far instead of throwing; the number is only used in
  // the closing message.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    files += it->is_regular_file(ec) ? 1 : 0;
  }
  return files;
}

// Every session's fits, on as many threads as there are CPUs: each session
// is fitted alone, so the order of the work does not change the result.
std::vector<std::vector<StaircaseFit>> fit_sessions(const std::vector<Session>& sessions) {
  std::vector<std::vector<StaircaseFit>> fits(sessions.size());
  std::atomic<std::size_t> next = 0;
  const unsigned jobs = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                        static_cast<unsigned>(sessions.size())));
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < sessions.size();) {
        fits[i] = fit_session(sessions[i]);
      }
    });
  }
  for (std::thread& w : workers) {
    w.join();
  }
  return fits;
}

// Writes the report's files into `dir`; the number of pages of report.pdf.
int write_files(const std::vector<Session>& sessions, const Options& o, const Labelling& labelling,
                const std::string& dir) {
  const std::vector<BidsLabel>& labels = labelling.labels;
  write_text_file(dir + "/trials.csv", to_csv(trials_table(sessions)));
  write_text_file(dir + "/blocks.csv", to_csv(blocks_table(sessions)));
  write_text_file(dir + "/sessions.csv", to_csv(sessions_table(sessions)));
  const std::vector<std::vector<StaircaseFit>> fits = fit_sessions(sessions);
  write_text_file(dir + "/fits.csv", to_csv(fits_table(sessions, fits, labels)));
  write_text_file(dir + "/group.csv", to_csv(group_table(sessions, fits, labels)));
  if (const auto by_language = group_by_language_table(sessions, fits, labels)) {
    write_text_file(dir + "/group_by_language.csv", to_csv(*by_language));
  }
  if (o.bids) {
    write_bids(sessions, labels, {o.authors, labelling.extra_columns, o.participants},
               dir + "/bids");
  }
  return write_figures(sessions, {fits, labels}, dir).pdf_pages;
}

// The report written whole into a temporary directory beside o.dir, then
// put in its place (base/output_directory.h). Status 0, or 1 after a line on
// `err`.
int write_outputs(const std::vector<Session>& sessions, const Options& o, const Labelling& labels,
                  std::FILE* out, std::FILE* err) {
  base::OutputDirectory dir("the report directory", "-o", o.dir, inputs_of(o, sessions),
                            "sessions.csv");
  std::optional<std::string> problem = dir.check();
  problem = problem ? problem : dir.begin();
  if (problem) {
    std::fprintf(err, "%s\n", problem->c_str());
    return 1;
  }
  int pages = 0;
  try {
    pages = write_files(sessions, o, labels, dir.work());
  } catch (const std::exception& e) {
    base::say(err, command, dir.as_named(e.what()) + "; nothing written");
    return 1;
  }
  const std::size_t files = files_under(dir.work());
  if (auto failed = dir.commit(err)) {
    std::fprintf(err, "%s\n", failed->c_str());
    return 1;
  }
  for (const Session& s : sessions) {
    std::fprintf(out, "%s: %zu trials, %s\n", s.result.name.c_str(), s.result.trials.size(),
                 ending_text(s).c_str());
  }
  base::sayf(out, command, "%zu files written to %s (report.pdf: %d pages)", files, o.dir.c_str(),
             pages);
  return 0;
}

// The participant and session of each session: from --participants, else by
// the file-name rule; unique when they name a BIDS dataset's files.
Labelling labels_of(const Options& o, const std::vector<Session>& sessions) {
  std::string mapping;
  if (!o.participants.empty()) {
    const base::WholeFile in = base::read_whole(o.participants);
    if (!in.text) {
      return {{}, "cannot read --participants " + o.participants + ": " + in.reason()};
    }
    mapping = *in.text;
  }
  std::vector<std::string> paths;
  for (const Session& s : sessions) {
    paths.push_back(s.result.path);
  }
  return label_result_files(paths, o.participants, mapping, o.bids);
}

}  // namespace

std::vector<std::string> result_files_of(const std::string& argument) {
  std::error_code ec;
  // A path that does not exist is no directory either, so it is returned as it is and reading it
  // reports the problem.
  if (!fs::is_directory(argument, ec)) {
    return {argument};
  }
  std::vector<std::string> files;
  // A folder that cannot be opened gives an empty list through `ec`.
  for (const fs::directory_entry& e : fs::directory_iterator(argument, ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file(ec) && name[0] != '.' && !written_beside_a_result_file(name)) {
      files.push_back(e.path().string());
    }
  }
  // Directory iteration has no set order; sorting fixes the order of the sessions and with it
  // which of two equal names gets the "-2".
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
    base::say(err, command, "no result file could be used; nothing written");
    return 1;
  }
  std::vector<Session> sessions;
  std::vector<std::string> warnings;
  for (ResultSession& r : read) {
    sessions.push_back(gather_session(std::move(r), warnings));
  }
  for (const std::string& w : warnings) {
    base::say(err, command, w);
  }
  const Labelling labelling = labels_of(o, sessions);  // for BIDS and the group results
  if (!labelling.refusal.empty()) {
    base::say(err, command, labelling.refusal + "; nothing written");
    return 1;
  }
  if (write_outputs(sessions, o, labelling, out, err) != 0) {
    return 1;
  }
  return all_used ? 0 : 1;
}

}  // namespace rsvp::tools::report
