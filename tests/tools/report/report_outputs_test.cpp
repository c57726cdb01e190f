// rsvp report's outputs and the inputs it cannot use: the report directory
// written whole (an earlier one kept as DIR.bak, a failed report leaving it as
// it was), the -o names refused with nothing touched, session and figure
// names that are unique and valid UTF-8, result files that are no regular
// files, timing logs cut short and the record of a result file reached
// through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "experiment/records/result_reader.h"
#include "support/hand_derived_run.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "support/tree_state.h"
#include "tools/report/report.h"

namespace {

namespace fs = std::filesystem;

using rsvp::testing::read_file;
using rsvp::testing::RunFixture;
using rsvp::testing::split_lines;
using rsvp::testing::tree_state;
using rsvp::testing::TreeState;

rsvp::testing::ToolRun report(const std::vector<std::string>& args) {
  return rsvp::testing::run_tool(rsvp::tools::report::report_main, args);
}

std::string results_text() {
  static const std::string text = [] {
    RunFixture f;
    f.run(rsvp::testing::small_list(), rsvp::testing::small_keys());
    return f.results();
  }();
  return text;
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

std::size_t regular_files_under(const std::string& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    n += e.is_regular_file() ? 1 : 0;
  }
  return n;
}

// The first field of each data row of a CSV file whose first fields are
// never quoted.
std::vector<std::string> first_column(const std::string& path) {
  std::vector<std::string> values;
  const std::vector<std::string> lines = split_lines(read_file(path));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    values.push_back(lines[i].substr(0, lines[i].find(',')));
  }
  return values;
}

// The last field of the second line (the first data row) of a CSV file.
std::string last_field_of_first_row(const std::string& path) {
  std::string row = split_lines(read_file(path)).at(1);
  if (!row.empty() && row.back() == '\r') {
    row.pop_back();
  }
  return row.substr(row.rfind(',') + 1);
}

// N of "rsvp report: N files written to DIR" on the report's standard output.
std::size_t files_said(const std::string& out) {
  const std::size_t at = out.find("rsvp report: ");
  return at == std::string::npos ? 0 : std::stoul(out.substr(at + 13));
}

// Another process holding a run's lock on `path` (as a live run holds its
// result file) until this is destroyed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      const int fd = ::open(path.c_str(), O_WRONLY);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c = 0;
      (void)!::read(go[0], &c, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y') << "the lock could not be taken";
    ::close(ready[0]);
  }
  ~LockHolder() {
    ::close(go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

// ---- The report directory --------------------------------------------------

struct Refusal {
  std::string name;
  std::vector<std::string> args;  // "$D/" stands for the fixture's directory
  int status;
  std::string err;
};

// Input folders, an earlier report, a backup chain that holds a file, an
// input where a backup goes and a folder with a live run's file (`live/R`).
void write_refusal_fixture(const RunFixture& f) {
  for (const char* dir : {"study", "old.bak", "kept", "live", "out", "out/figures"}) {
    fs::create_directory(f.path(dir));
  }
  f.write("study/a.txt", results_text());
  f.write("study/b.txt", results_text());
  f.write("old.bak/c.txt", results_text());
  f.write("notes.txt", "notes\n");
  f.write("kept/trials.csv", "an earlier report\n");
  f.write("kept.bak", "a file of the user's\n");
  f.write("out/trials.csv", "an earlier report\n");
  f.write("out/figures/a_staircases.png", "an earlier figure\n");
  f.write("live/R", "a live run's lines\n");
  fs::create_directory(f.path("papers"));
  f.write("papers/draft.tex", "a paper\n");
  fs::create_directory(f.path("second"));
  f.write("second/a.txt", results_text());
  f.write("map.tsv", "result_file\tparticipant\tsession\nstudy/a.txt\tp1\t1\n");
  f.write("bad.tsv", "result_file\tparticipant\tsession\nstudy/a.txt\tp1\t1\nb.txt\tp-2\t1\n");
}

// The refusals in the fixture `d`, where process `live` holds live/R.
std::vector<Refusal> refusal_cases(const std::string& d, pid_t live) {
  const std::string again = "; choose another directory\n";
  return {
      {"the input folder",
       {"$D/study", "-o", "$D/study"},
       1,
       "rsvp: -o names the input folder " + d + "study" + again},
      {"the input folder, with a slash",
       {"$D/study", "-o", "$D/study/"},
       1,
       "rsvp: -o names the input folder " + d + "study" + again},
      {"inside the input folder",
       {"$D/study", "-o", "$D/study/out"},
       1,
       "rsvp: -o names a directory inside the input folder " + d + "study" + again},
      {"a result file",
       {"$D/study/a.txt", "-o", "$D/study/a.txt"},
       1,
       "rsvp: -o names the result file " + d + "study/a.txt" + again},
      {"the folder of a result file",
       {"$D/study/a.txt", "-o", "$D/study"},
       1,
       "rsvp: -o names a directory that holds the result file " + d + "study/a.txt" + again},
      {"a regular file",
       {"$D/study/a.txt", "-o", "$D/notes.txt"},
       1,
       "rsvp: cannot use the report directory " + d + "notes.txt: Not a directory" + again},
      {"inside a regular file",
       {"$D/study/a.txt", "-o", "$D/notes.txt/out"},
       1,
       "rsvp: cannot create the report directory " + d + "notes.txt/out: Not a directory" + again},
      {"an input where the backup goes",
       {"$D/old.bak/c.txt", "-o", "$D/old"},
       1,
       "rsvp: the result file " + d + "old.bak/c.txt lies where a backup of the report directory " +
           d + "old goes, which would move it away; rename it or choose another directory\n"},
      {"a backup name that is a file",
       {"$D/study/a.txt", "-o", "$D/kept"},
       1,
       "rsvp: cannot keep a backup of " + d + "kept: " + d +
           "kept.bak is not a backup of the same kind; move it away first\n"},
      {"a live run's file inside",
       {"$D/study/a.txt", "-o", "$D/live"},
       1,
       "rsvp: -o names " + d + "live, which holds " + d +
           "live/R, in use by another run (process " + std::to_string(live) + ")" + again},
      {"two files under one label without a mapping",
       {"$D/study/a.txt", "$D/second/a.txt", "-o", "$D/new", "--bids"},
       1,
       "rsvp report: " + d + "second/a.txt: a session named a came before; this one is a-2\n" +
           "rsvp report: --bids: " + d + "study/a.txt and " + d +
           "second/a.txt would both be sub-a; give each result file its participant and session "
           "in --participants FILE.tsv (tab-separated columns result_file, participant, "
           "session); nothing written\n"},
      {"a file the mapping does not name",
       {"$D/study/a.txt", "$D/second/a.txt", "-o", "$D/new", "--bids", "--participants",
        "$D/map.tsv"},
       1,
       "rsvp report: " + d + "second/a.txt: a session named a came before; this one is a-2\n" +
           "rsvp report: --participants " + d + "map.tsv has no row for " + d +
           "second/a.txt; nothing written\n"},
      {"a mapping's label that is not letters and digits",
       {"$D/study/b.txt", "-o", "$D/new", "--bids", "--participants", "$D/bad.tsv"},
       1,
       "rsvp report: " + d +
           "bad.tsv:3: a row needs a result file, a participant label and an optional session "
           "label, each label of letters and digits only; nothing written\n"},
      {"the mapping as the report directory",
       {"$D/study/a.txt", "-o", "$D/map.tsv", "--participants", "$D/map.tsv"},
       1,
       "rsvp: -o names the participants file " + d + "map.tsv" + again},
      {"an empty -o", {"$D/study/a.txt", "-o", ""}, 2, "rsvp report: -o needs a directory name\n"},
      {"a folder that is not an earlier report",
       {"$D/study/a.txt", "-o", "$D/papers"},
       1,
       "rsvp: -o names " + d +
           "papers, which holds files but no sessions.csv: it is not an earlier report "
           "directory to keep as a backup" +
           again},
      {"the working directory",
       {"$D/study/a.txt", "-o", "."},
       1,
       "rsvp: -o names " + fs::current_path().string() + ", which holds the working directory" +
           again},
  };
}

TEST(ReportDirectory, NamesThatAreOrHoldOrLieInAnInputOrCannotBeOneAreRefusedTouchingNothing) {
  RunFixture f;
  const std::string d = f.path("");
  write_refusal_fixture(f);
  const LockHolder live(f.path("live/R"));
  for (const Refusal& c : refusal_cases(d, live.pid())) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
      args.push_back(a.rfind("$D/", 0) == 0 ? d + a.substr(3) : a);
    }
    const TreeState before = tree_state(d);
    const auto r = report(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_LT(r.status, 128);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree_state(d), before);
  }
}

TEST(ReportDirectory, AnEarlierReportIsKeptWholeAsABackupAndNothingOfItStaysMixedIn) {
  RunFixture f;
  f.write("p01.txt", results_text());
  f.write("p02.txt", results_text());
  const std::string out = f.path("out");
  const auto first = report({f.path("p01.txt"), f.path("p02.txt"), "-o", out, "--bids"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(files_said(first.out), regular_files_under(out));
  const TreeState first_report = tree_state(out);
  const auto second = report({f.path("p01.txt"), "-o", out});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err,
            "rsvp: " + out + " already existed; its contents are kept in " + out + ".bak\n");
  EXPECT_EQ(tree_state(out + ".bak"), first_report);  // moved whole, the same files
  EXPECT_FALSE(fs::exists(out + "/figures/p02_staircases.png"));
  EXPECT_FALSE(fs::exists(out + "/bids"));
  EXPECT_EQ(files_said(second.out), regular_files_under(out));
  const TreeState second_report = tree_state(out);
  ASSERT_EQ(report({f.path("p02.txt"), "-o", out}).status, 0);
  EXPECT_EQ(tree_state(out + ".bak.1"), first_report);
  EXPECT_EQ(tree_state(out + ".bak"), second_report);
  // No temporary directory is left beside it.
  EXPECT_EQ(names_in(f.path("")),
            (std::set<std::string>{"p01.txt", "p02.txt", "out", "out.bak", "out.bak.1"}));

  // An empty directory is taken as it is; a link to one is written where it
  // ends, and stays a link.
  fs::create_directory(f.path("empty"));
  const auto into_empty = report({f.path("p01.txt"), "-o", f.path("empty")});
  EXPECT_EQ(into_empty.status, 0);
  EXPECT_EQ(into_empty.err, "");
  EXPECT_TRUE(fs::exists(f.path("empty/trials.csv")));
  fs::create_directory(f.path("target"));
  f.write("target/sessions.csv", "an earlier report\n");
  fs::create_directory_symlink("target", f.path("link"));
  ASSERT_EQ(report({f.path("p01.txt"), "-o", f.path("link")}).status, 0);
  EXPECT_TRUE(fs::is_symlink(f.path("link")));
  EXPECT_TRUE(fs::exists(f.path("target/trials.csv")));
  EXPECT_EQ(read_file(f.path("target.bak/sessions.csv")), "an earlier report\n");
}

TEST(ReportDirectory, AReportThatFailsLeavesTheEarlierOneAsItWas) {
  RunFixture f, caught;
  f.write("p01.txt", results_text());
  const std::string out = f.path("out");
  ASSERT_EQ(report({f.path("p01.txt"), "-o", out}).status, 0);
  const TreeState before = tree_state(f.path(""));
  // A file size limit makes the first write of trials.csv fail.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::FILE* err = std::fopen(caught.path("err").c_str(), "w");
    const int status =
        rsvp::tools::report::report_main({f.path("p01.txt"), "-o", out}, std::tmpfile(), err);
    std::fclose(err);
    ::_exit(status);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
  EXPECT_EQ(rsvp::testing::exit_status_of(wait_status), 1);
  EXPECT_EQ(caught.read("err"),
            "rsvp report: cannot write " + out + "/trials.csv: File too large; nothing written\n");
  EXPECT_EQ(tree_state(f.path("")), before);
}

// ---- Names -------------------------------------------------------------------

TEST(ReportNames, SessionAndFigureNamesAreUniqueInInputOrderAndTheCountIsTrue) {
  RunFixture f;
  fs::create_directory(f.path("a"));
  fs::create_directory(f.path("b"));
  for (const char* name : {"a/p01.txt", "b/p01.txt", "p01-2.txt", "x y.txt", "x_y.txt"}) {
    f.write(name, results_text());
  }
  const auto r = report({f.path("a/p01.txt"), f.path("b/p01.txt"), f.path("p01-2.txt"),
                         f.path("x y.txt"), f.path("x_y.txt"), "-o", f.path("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first_column(f.path("out/sessions.csv")),
            (std::vector<std::string>{"p01", "p01-2", "p01-2-2", "x y", "x_y-2"}));
  // The group's figures too: by the file-name rule, p01 (twice), p012, xy and xy (twice) are
  // three participants.
  std::set<std::string> expected = {"final_durations.png",  "final_durations.svg",
                                    "group_accuracy.png",   "group_accuracy.svg",
                                    "group_thresholds.png", "group_thresholds.svg"};
  for (const char* name : {"p01", "p01-2", "p01-2-2", "x_y", "x_y-2"}) {
    for (const char* figure : {"_staircases", "_accuracy", "_fit"}) {
      expected.insert(std::string(name) + figure + ".png");
      expected.insert(std::string(name) + figure + ".svg");
    }
  }
  EXPECT_EQ(names_in(f.path("out/figures")), expected);
  EXPECT_EQ(files_said(r.out), regular_files_under(f.path("out")));
  EXPECT_EQ(files_said(r.out), 5 + expected.size() + 1);  // the five tables and report.pdf
  EXPECT_EQ(r.err, "rsvp report: " + f.path("b/p01.txt") +
                       ": a session named p01 came before; this one is p01-2\n"
                       "rsvp report: " +
                       f.path("p01-2.txt") +
                       ": a session named p01-2 came before; this one is p01-2-2\n"
                       "rsvp report: " +
                       f.path("x_y.txt") +
                       ": the session x_y would have the figure files of x y, which came "
                       "before; this one is x_y-2\n");
}

TEST(ReportNames, BytesThatAreNotUtf8AreWrittenAsEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"caf\xE9", "caf\\xE9"},                     // Latin-1
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // UTF-8 as it is
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xC0\x80", "\\xC0\\x80"},                    // an overlong NUL
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"a\xE2\x82", "a\\xE2\\x82"},                  // cut short
      {"\xFF\xFE", "\\xFF\\xFE"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(rsvp::experiment::text_of_name(bytes), text);
  }
}

TEST(ReportNames, AFileNameThatIsNotUtf8GivesUtf8TablesAndFiguresWithoutErrors) {
  RunFixture f, caught;
  f.write("caf\xE9.txt", results_text());
  f.write("\xC3\xA9t\xC3\xA9.txt", results_text());
  // PLplot tells a malformed string on the process's standard error.
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int into = ::open(caught.path("fd2").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(into, 2);
  const auto r = report(
      {f.path("caf\xE9.txt"), f.path("\xC3\xA9t\xC3\xA9.txt"), "-o", f.path("out"), "--bids"});
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(into);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(caught.read("fd2"), "");
  for (const char* file :
       {"trials.csv", "blocks.csv", "sessions.csv", "bids/sub-caf/beh/sub-caf_task-rsvp_beh.tsv",
        "bids/sub-t/beh/sub-t_task-rsvp_beh.tsv"}) {
    SCOPED_TRACE(file);
    // nlohmann::json refuses to write a string that is not UTF-8.
    EXPECT_NO_THROW((void)nlohmann::json(read_file(f.path("out/") + file)).dump());
  }
  EXPECT_EQ(first_column(f.path("out/sessions.csv")),
            (std::vector<std::string>{"caf\\xE9", "\xC3\xA9t\xC3\xA9"}));
  EXPECT_NE(read_file(f.path("out/sessions.csv")).find("/caf\\xE9.txt,"), std::string::npos);
  EXPECT_TRUE(fs::exists(f.path("out/figures/caf_xE9_staircases.png")));
  EXPECT_NE(r.out.find("caf\\xE9: 156 trials, complete\n"), std::string::npos) << r.out;
}

// ---- Inputs --------------------------------------------------------------------

TEST(ReportInputs, AResultFileThatIsNoRegularFileIsLeftOutWithTheReason) {
  RunFixture f;
  f.write("good.txt", results_text());
  ASSERT_EQ(::mkfifo(f.path("fifo").c_str(), 0644), 0);
  // Neither is opened: a FIFO without a writer would block, /dev/zero never end.
  const auto r = report({f.path("fifo"), "/dev/zero", f.path("good.txt"), "-o", f.path("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rsvp report: " + f.path("fifo") +
                       ": not a result file: a FIFO, not a regular file; the file is left out\n"
                       "rsvp report: /dev/zero: not a result file: a character device, not a "
                       "regular file; the file is left out\n");
  EXPECT_EQ(first_column(f.path("out/sessions.csv")), (std::vector<std::string>{"good"}));
}

TEST(ReportInputs, ATimingLogCutShortIsToldInSessionsCsvAndOnStandardError) {
  RunFixture f;
  ASSERT_EQ(f.run(rsvp::testing::small_list(), rsvp::testing::small_keys(), 1,
                  {"--timing-log", f.path("results.txt.timing.csv")}),
            0)
      << f.diagnostics();
  const auto whole = report({f.path("results.txt"), "-o", f.path("whole")});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
  EXPECT_EQ(last_field_of_first_row(f.path("whole/sessions.csv")), "0");
  // Cut in the middle of the sixth trial's stream: five trials are whole.
  std::string cut;
  for (const std::string& line : split_lines(f.read("results.txt.timing.csv"))) {
    cut += line + "\n";
    if (line.rfind("-2,5,letter,3,", 0) == 0) {
      break;
    }
  }
  f.write("results.txt.timing.csv", cut);
  const auto r = report({f.path("results.txt"), "-o", f.path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "rsvp report: " + f.path("results.txt.timing.csv") +
                       ": the timing log is short: it has the rows of 5 of the 156 trials of " +
                       f.path("results.txt") + "; the others' timing is left empty\n");
  EXPECT_EQ(last_field_of_first_row(f.path("out/sessions.csv")), "151");
  const std::string header = split_lines(read_file(f.path("out/sessions.csv")))[0];
  EXPECT_EQ(header.substr(header.size() - 38), ",timing_log,timing_log_missing_trials\r");
}

TEST(ReportInputs, AResultFileReachedThroughALinkHasItsRecordBesideTheLinksTarget) {
  RunFixture f;
  ASSERT_EQ(f.run(rsvp::testing::small_list(), rsvp::testing::small_keys()), 0) << f.diagnostics();
  fs::create_directory(f.path("links"));
  fs::create_symlink("../results.txt", f.path("links/r.txt"));
  // A record beside the link describes no run of these data.
  f.write("links/r.txt.session.json",
          R"({"trial_list": {"path": "nowhere", "sha256": "00"},
              "ending": {"kind": "experimenter_abort", "detail": "@"}})");
  const auto r = report({f.path("links/r.txt"), "-o", f.path("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string sessions = read_file(f.path("out/sessions.csv"));
  EXPECT_NE(sessions.find(",true,complete," + f.path("trials.txt") + ","), std::string::npos)
      << sessions;
  // The codes come from the trial list the record beside the data names.
  const auto first_trial =
      rsvp::testing::csv_fields(split_lines(read_file(f.path("out/trials.csv")))[1]);
  EXPECT_EQ(first_trial[0], "r");
  EXPECT_EQ(first_trial[6], "1");  // code
}

}  // namespace
