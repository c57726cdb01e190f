// The runs that once destroyed or tore a file, reported a failure as success,
// or ended by a signal, each run as the program's own process from a fresh
// directory: one table, one row a case. Every run ends with the status the
// row gives (never a signal), says what it gives on standard error, and leaves
// every file as the row says; a refused run touches nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/outputs.h"
#include "support/example_run.h"
#include "support/fault_process.h"
#include "support/run_fixture.h"

namespace {

namespace fs = std::filesystem;
using rsvp::testing::ChildLimits;
using rsvp::testing::ChildRun;
using rsvp::testing::RunFixture;

const std::string list = rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/trials.txt");
const std::string answers = rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/answers.keys");
const std::string earlier = "an earlier participant\n";

// The result file of the complete example run.
const std::string& complete() {
  return rsvp::testing::example_results();
}

// What a sandbox holds before a run, or must hold after it. `content` of a
// file: its bytes, or "<complete>" (the complete run's result file), "<any>"
// (anything but the trial list) or "<gone>" (no such file); of a link: its
// target.
struct Entry {
  enum Kind {
    file,
    directory,
    link,
    read_only_directory,
    unreadable_file,
    shared_directory,  // any user may write in it
    read_only_fifo     // none but root may write it
  } kind;
  std::string name;
  std::string content;
};

struct Step {
  std::vector<std::string> args;  // "$D" is the sandbox directory
  int status;
  std::string err;  // expected on standard error
  std::string out = "";
  std::vector<Entry> after = {};
  bool touches_nothing = false;
  ChildLimits limits = {};
};

struct FaultCase {
  const char* name;
  std::vector<Entry> files;  // besides T (the example list) and K (its answers)
  std::vector<Step> steps;   // each from a fresh sandbox
  std::function<void()> more = nullptr;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

std::string expand(std::string text, const RunFixture& f) {
  if (text == "$FULL") {
    return f.full_device();
  }
  const std::string dir = f.path("");
  for (std::size_t at = text.find("$D/"); at != std::string::npos; at = text.find("$D/", at)) {
    text.replace(at, 3, dir);
    at += dir.size();
  }
  return text;
}

// The options of a headless run of the example list, then `rest`.
std::vector<std::string> run_with(std::vector<std::string> rest) {
  std::vector<std::string> args = {"--headless", "--keys", "$D/K", "--time-of-day", "86400"};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

void make(const RunFixture& f, const Entry& e) {
  const std::string path = f.path(e.name);
  switch (e.kind) {
    case Entry::file:
    case Entry::unreadable_file:
      f.write(e.name, e.content);
      ::chmod(path.c_str(), e.kind == Entry::file ? 0644 : 0);
      break;
    case Entry::directory:
    case Entry::read_only_directory:
      fs::create_directories(path);
      ::chmod(path.c_str(), e.kind == Entry::directory ? 0755 : 0555);
      break;
    case Entry::link:
      ASSERT_EQ(::symlink(expand(e.content, f).c_str(), path.c_str()), 0) << path;
      break;
    case Entry::shared_directory:
      fs::create_directories(path);
      ::chmod(path.c_str(), 0777);
      break;
    case Entry::read_only_fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0444), 0) << path;
      ::chmod(path.c_str(), 0444);
      break;
  }
}

// Every entry under the sandbox: its kind, its inode and its contents or
// target, so that a file replaced by a copy of itself counts as touched.
std::map<std::string, std::string> listing(const RunFixture& f) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(f.path(""))) {
    const std::string p = e.path().string();
    struct stat st {};
    ::lstat(p.c_str(), &st);
    const std::string inode = std::to_string(st.st_ino) + " ";
    if (e.is_symlink()) {
      out[p] = "link " + inode + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      out[p] = "file " + inode + rsvp::testing::read_file(p);
    } else {
      out[p] = "other " + inode;
    }
  }
  return out;
}

void check_entry(const RunFixture& f, const Entry& e) {
  SCOPED_TRACE(e.name);
  const std::string path = f.path(e.name);
  struct stat st {};
  if (e.content == "<gone>") {
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
    return;
  }
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  if (e.kind == Entry::link) {
    ASSERT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fs::read_symlink(path).string(), expand(e.content, f));
    return;
  }
  ASSERT_TRUE(S_ISREG(st.st_mode));
  const std::string got = f.read(e.name);
  if (e.content == "<any>") {
    EXPECT_NE(got, list);
  } else {
    EXPECT_EQ(got, e.content == "<complete>" ? complete() : e.content);
  }
}

// Whether the lines of `lines` appear in `text` in their order.
bool contains_in_order(const std::string& text, const std::string& lines) {
  std::size_t at = 0;
  for (const std::string& line : rsvp::testing::split_lines(lines)) {
    at = text.find(line + "\n", at);
    if (at == std::string::npos) {
      return false;
    }
  }
  return true;
}

void run_step(const FaultCase& c, const Step& s) {
  RunFixture f;
  ::chmod(f.path("").c_str(), 0755);  // a run as "nobody" reads the sandbox
  f.write("T", list);
  f.write("K", answers);
  for (const Entry& e : c.files) {
    make(f, e);
  }
  if (s.limits.unprivileged && rsvp::testing::child_can_write(f.path("ro"), true)) {
    std::printf("skipped: the read-only directory stays writable for this user\n");
    return;
  }
  std::vector<std::string> args;
  for (const std::string& a : s.args) {
    args.push_back(expand(a, f));
  }
  const auto before = listing(f);
  const ChildRun run = rsvp::testing::run_rsvp_child(args, s.limits);
  ASSERT_TRUE(run.started) << run.out;
  EXPECT_EQ(run.status, s.status) << run.err;
  EXPECT_LT(run.status, 128) << "ended by a signal";
  EXPECT_NE(run.err.find(expand(s.err, f)), std::string::npos) << run.err;
  if (s.out == "<results>") {
    EXPECT_TRUE(contains_in_order(run.out, complete()));
  } else {
    EXPECT_NE(run.out.find(expand(s.out, f)), std::string::npos) << run.out;
  }
  if (s.touches_nothing) {
    EXPECT_EQ(listing(f), before);
  }
  for (const Entry& e : s.after) {
    check_entry(f, e);
  }
  for (const Entry& e : c.files) {  // so that the sandbox can be removed
    if (e.kind != Entry::link) {
      ::chmod(f.path(e.name).c_str(), 0755);
    }
  }
}

class Outputs : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Outputs, NoFileIsDestroyedOrTornAndEveryFailureIsOneClearLine) {
  const FaultCase& c = GetParam();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    run_step(c, c.steps[i]);
  }
  if (c.more) {
    c.more();
  }
}

// 200 pairs of runs started at the same moment on one existing result file,
// 8 pairs at a time: every pair keeps the earlier file whole, every file holds
// exactly the lines of one whole run, and at least one run of each completes.
// A run that finds the other one's lock is refused, naming the process.
void pairs_on_one_result_file() {
  constexpr int pairs = 200;
  constexpr int at_once = 8;
  const std::string& whole = complete();
  for (int batch = 0; batch < pairs / at_once; ++batch) {
    std::vector<std::unique_ptr<RunFixture>> dirs;
    rsvp::testing::Children children;
    for (int p = 0; p < at_once; ++p) {
      RunFixture& f = *dirs.emplace_back(std::make_unique<RunFixture>(true));
      f.write("T", list);
      f.write("K", answers);
      f.write("R", earlier);
      for (int twice = 0; twice < 2; ++twice) {
        children.start({"--headless", "--keys", f.path("K"), "--time-of-day", "86400", f.path("T"),
                        f.path("R")});
      }
    }
    const std::vector<ChildRun> runs = children.wait();
    for (int p = 0; p < at_once; ++p) {
      SCOPED_TRACE("pair " + std::to_string(batch * at_once + p));
      const RunFixture& f = *dirs[p];
      int completed = 0;
      for (int k = 0; k < 2; ++k) {
        const ChildRun& run = runs[2 * p + k];
        const ChildRun& other = runs[2 * p + 1 - k];
        completed += run.status == 0 ? 1 : 0;
        if (run.status != 0) {
          EXPECT_EQ(run.status, 1);
          EXPECT_EQ(run.err, "rsvp: " + f.path("R") + " is in use by another run (process " +
                                 std::to_string(other.pid) + ")\n");
        }
      }
      EXPECT_GE(completed, 1);
      int kept = 0;
      int whole_runs = 0;
      int records = 0;
      for (const auto& e : fs::directory_iterator(f.path(""))) {
        const std::string name = e.path().filename().string();
        if (name == "T" || name == "K") {
          continue;
        }
        if (name.find(".session.json") != std::string::npos) {  // each completed run's record
          const std::string record = rsvp::testing::read_file(e.path().string());
          EXPECT_NE(record.find("\"kind\": \"complete\""), std::string::npos) << name;
          ++records;
          continue;
        }
        const std::string content = rsvp::testing::read_file(e.path().string());
        kept += content == earlier ? 1 : 0;
        whole_runs += content == whole ? 1 : 0;
        EXPECT_TRUE(content == earlier || content == whole) << name;
      }
      EXPECT_EQ(kept, 1);
      EXPECT_EQ(whole_runs, completed);
      EXPECT_EQ(records, completed);
    }
  }
}

// A run that holds the result file (waiting for a key from a FIFO) refuses a
// second run on the same file, also by another path, at once; once it has
// been killed, a run goes ahead.
void second_run_while_the_first_runs() {
  RunFixture f;
  f.write("T", list);
  f.write("R", earlier);
  ASSERT_EQ(::symlink(f.path("R").c_str(), f.path("other-name").c_str()), 0);
  ASSERT_EQ(::mkfifo(f.path("keys").c_str(), 0600), 0);
  const int writer = ::open(f.path("keys").c_str(), O_RDWR | O_CLOEXEC);  // no wait to open
  ASSERT_GE(writer, 0);
  rsvp::testing::Children first;
  first.start({"--headless", "--keys", f.path("keys"), f.path("T"), f.path("R")});
  first.go();
  for (int i = 0; i < 2000 && rsvp::base::lock_holder(f.path("R")) != first.pid(0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const char* name : {"R", "other-name"}) {
    const ChildRun second = rsvp::testing::run_rsvp_child(
        {"--headless", "--keys", f.path("keys"), f.path("T"), f.path(name)}, {});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "rsvp: " + f.path(name) + " is in use by another run (process " +
                              std::to_string(first.pid(0)) + ")\n");
  }
  // A run that dies leaves no lock behind: the next run keeps its file too.
  ::kill(static_cast<pid_t>(first.pid(0)), SIGKILL);
  EXPECT_EQ(first.wait()[0].status, 128 + SIGKILL);
  ::close(writer);
  f.write("K", answers);
  const ChildRun next = rsvp::testing::run_rsvp_child(
      {"--headless", "--keys", f.path("K"), "--time-of-day", "86400", f.path("T"), f.path("R")},
      {});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(f.read("R.bak.1"), earlier);
  EXPECT_EQ(f.read("R.bak"), "");  // the killed run's: no trial was finished
  EXPECT_EQ(f.read("R"), complete());
}

std::vector<FaultCase> cases() {
  return {
      // 1. Diagnostic outputs truncated whatever they were given.
      {"diagnostic_output_names_an_input_or_an_output",
       {{Entry::file, "R", earlier},
        {Entry::file, "R.bak", "an even earlier one\n"},
        {Entry::file, "OLD", earlier}},
       {{run_with({"--trace", "$D/R", "$D/T", "$D/R"}),
         1,
         "rsvp: --trace names the result file $D/R; choose another file\n",
         "",
         {},
         true},
        {run_with({"--timing-log", "$D/R", "$D/T", "$D/R"}),
         1,
         "rsvp: --timing-log names the result file $D/R; choose another file\n",
         "",
         {},
         true},
        {run_with({"--trace", "$D/T", "$D/T", "$D/R"}),
         1,
         "rsvp: --trace names the trial list $D/T; choose another file\n",
         "",
         {},
         true},
        {run_with({"--trace", "$D/R.bak", "$D/T", "$D/R"}),
         1,
         "rsvp: --trace names $D/R.bak, a backup of the result file $D/R; choose another file\n",
         "",
         {},
         true},
        {run_with({"--trace", "$D/R", "--timing-log", "$D/R", "$D/T", "$D/R2"}),
         1,
         "rsvp: --timing-log names the trace $D/R; choose another file\n",
         "",
         {},
         true},
        // The trace's name forgotten: the trial list is the trace, and is kept.
        {run_with({"--trace", "$D/T", "$D/OLD", "$D/R2"}),
         1,
         "rsvp: $D/T already existed; its contents are kept in $D/T.bak\n",
         "",
         {{Entry::file, "T.bak", list},
          {Entry::file, "T", "<any>"},
          {Entry::file, "OLD", earlier}}}}},
      // 2. A link given as an output was renamed instead of followed.
      {"links_are_followed_and_special_files_written_as_they_are",
       {{Entry::directory, "d", ""},
        {Entry::file, "d/real", earlier},
        {Entry::link, "to-file", "d/real"},
        {Entry::link, "dangling", "d/missing"},
        {Entry::link, "to-dir", "d"},
        {Entry::link, "full", "$FULL"},
        {Entry::link, "out", "/dev/stdout"}},
       {{run_with({"$D/T", "$D/to-file"}),
         0,
         "rsvp: $D/to-file already existed; its contents are kept in $D/d/real.bak\n",
         "",
         {{Entry::link, "to-file", "d/real"},
          {Entry::file, "d/real.bak", earlier},
          {Entry::file, "d/real", "<complete>"},
          {Entry::file, "to-file.bak", "<gone>"}}},
        {run_with({"$D/T", "$D/dangling"}),
         0,
         "",
         "",
         {{Entry::link, "dangling", "d/missing"}, {Entry::file, "d/missing", "<complete>"}}},
        {run_with({"$D/T", "$D/to-dir"}),
         1,
         "rsvp: cannot open the result file $D/to-dir: Is a directory\n",
         "$D/to-dir:  (Out)File Open Error.\n",
         {},
         true},
        {run_with({"$D/T", "$D/full"}),
         1,
         "rsvp: cannot write the result file $D/full: No space left on device",
         "",
         {},
         true},
        // Standard output is the test's pipe: the lines go into it.
        {run_with({"$D/T", "$D/out"}), 0, "", "<results>", {}, true},
        // Two outputs on one special file are both written there, not refused
        // as one file: the timing log's header and the trace's first lines.
        {run_with({"--trace", "$D/out", "--timing-log", "$D/out", "$D/T", "$D/R"}),
         0,
         "",
         "block,position,phase,character,nominal_ticks,",
         {{Entry::file, "R", "<complete>"}}},
        {run_with({"--trace", "$D/out", "--timing-log", "$D/out", "$D/T", "$D/R"}),
         0,
         "",
         "0 start_clock\n0 setcursortype 0\n",
         {{Entry::file, "R", "<complete>"}}}}},
      // 3. Two runs on one result file.
      {"two_runs_on_one_result_file",
       {},
       {},
       [] {
         second_run_while_the_first_runs();
         pairs_on_one_result_file();
       }},
      // 4. A snapshot directory that cannot be written crashed the program.
      {"snapshot_directory_that_cannot_be_written",
       {{Entry::file, "R", earlier},
        {Entry::file, "a-file", "not a directory\n"},
        {Entry::directory, "taken", ""},
        {Entry::file, "taken/0001.png", "an earlier snapshot\n"},
        {Entry::read_only_directory, "ro", ""}},
       {{run_with({"--snapshots", "$D/a-file", "$D/T", "$D/R"}),
         1,
         "rsvp: cannot use the snapshot directory $D/a-file: Not a directory\n",
         "",
         {},
         true},
        {run_with({"--snapshots", "$D/no-dir/shots", "$D/T", "$D/R"}),
         1,
         "rsvp: cannot create the snapshot directory $D/no-dir/shots: No such file or "
         "directory\n",
         "",
         {},
         true},
        {run_with({"--snapshots", "$D/taken", "$D/T", "$D/R"}),
         1,
         "rsvp: the snapshot directory $D/taken already holds snapshots (0001.png); choose "
         "another directory\n",
         "",
         {},
         true},
        {run_with({"--snapshots", "$D/ro", "$D/T", "$D/R"}),
         1,
         "rsvp: cannot use the snapshot directory $D/ro: Permission denied\n",
         "",
         {},
         true,
         {true, -1}},
        // Mid-run: the first snapshot exceeds the file size limit.
        {run_with({"--snapshots", "$D/shots", "$D/T", "$D/R"}),
         1,
         "rsvp: cannot write the snapshot $D/shots/0001.png: File too large\n",
         "",
         // The snapshot is whole or absent: no torn 0001.png is left.
         {{Entry::file, "R.bak", earlier},
          {Entry::file, "R", ""},
          {Entry::file, "shots/0001.png", "<gone>"}},
         false,
         {false, 2000}}}},
      // 5. Failures reported as success.
      {"diagnostic_output_that_fails",
       {{Entry::link, "full", "$FULL"}},
       {{run_with({"--trace", "$D/full", "$D/T", "$D/R"}),
         1,
         "rsvp: cannot write the trace $D/full: No space left on device; the run goes on\n"
         "rsvp: the trace $D/full could not be written; the result file is complete\n",
         "",
         {{Entry::file, "R", "<complete>"}}},
        {run_with({"--timing-log", "$D/full", "$D/T", "$D/R"}),
         1,
         "rsvp: the timing log $D/full could not be written; the result file is complete\n",
         "",
         {{Entry::file, "R", "<complete>"}}}}},
      // 6. Messages a user could not act on.
      {"every_failure_is_one_line_on_standard_error",
       {{Entry::file, "R", earlier},
        {Entry::file, "short", "1 a\n"},
        {Entry::directory, "a-dir", ""},
        {Entry::unreadable_file, "locked", answers}},
       {{run_with({"$D/none", "$D/R"}),
         1,
         "rsvp: cannot open the trial list $D/none: No such file or directory\n",
         "$D/none:  (In)File Open Error.\n",
         {},
         true},
        {run_with({"$D/a-dir", "$D/R"}),
         1,
         "rsvp: cannot read the trial list $D/a-dir: Is a directory\n",
         "$D/a-dir:  (In)File Open Error.\n",
         {},
         true},
        {run_with({"$D/T", "$D/no-dir/R"}),
         1,
         "rsvp: cannot open the result file $D/no-dir/R: No such file or directory\n",
         "$D/no-dir/R:  (Out)File Open Error.\n",
         {},
         true},
        {run_with({"$D/short", "$D/R2"}), 1,
         "rsvp: $D/short, line 1: a demonstration line needs 7 tokens, this one has 2.\n"},
        {{"--headless", "--keys", "$D/a-dir", "$D/T", "$D/R"},
         1,
         "rsvp: cannot read the key script $D/a-dir: Is a directory\n",
         "",
         {},
         true},
        {{"--headless", "--keys", "$D/locked", "$D/T", "$D/R"},
         1,
         "rsvp: cannot open the key script $D/locked: Permission denied\n",
         "",
         {},
         true,
         {true, -1}}}},
      // 7. The result file named the trial list.
      {"result_file_that_is_the_trial_list",
       {{Entry::link, "link-to-T", "T"}},
       {{run_with({"$D/T", "$D/T"}),
         1,
         "rsvp: the result file $D/T is the trial list\n",
         "",
         {},
         true},
        {run_with({"$D/T", "$D/link-to-T"}),
         1,
         "rsvp: the result file $D/link-to-T is the trial list $D/T\n",
         "",
         {},
         true}}},
      // 8. A byte-order mark made the first letter a target with no glyph.
      {"trial_list_with_a_byte_order_mark",
       {{Entry::file, "bom", "\xEF\xBB\xBF" + list}},
       {{run_with({"$D/bom", "$D/R"}), 0, "", "", {{Entry::file, "R", "<complete>"}}}}},
      // 9. There was no --version.
      {"version", {}, {{{"--version"}, 0, "", "rsvp ", {}, true}}},
      // 10. make-list wrote over any file it was given, inputs and live files too.
      {"make_list_outputs_under_the_policy",
       {{Entry::file, "R", earlier}, {Entry::file, "D", "[practice]\n"}},
       {{{"make-list", "--seed", "3", "-o", "$D/R"},
         0,
         "rsvp: $D/R already existed; its contents are kept in $D/R.bak\n",
         "",
         {{Entry::file, "R.bak", earlier}, {Entry::file, "R", "<any>"}}},
        {{"make-list", "-o", "$D/K"},
         0,
         "rsvp: $D/K already existed; its contents are kept in $D/K.bak\n",
         "",
         {{Entry::file, "K.bak", answers}}},
        {{"make-list", "-o", "$D/L", "--answers", "$D/L"},
         1,
         "rsvp: --answers names the trial list $D/L; choose another file\n",
         "",
         {},
         true},
        {{"make-list", "--design", "$D/D", "-o", "$D/D"},
         1,
         "rsvp: -o names the design $D/D; choose another file\n",
         "",
         {},
         true}}},
      // 11. simulate truncated its trial list, and a session record was renamed over the CSV.
      {"simulate_outputs_under_the_policy",
       {{Entry::directory, "rd", ""}, {Entry::file, "rd/session-000005.txt", earlier}},
       {{{"simulate", "$D/T", "--observer", "threshold=90", "--sessions", "10", "-o", "$D/T"},
         1,
         "rsvp: -o names the trial list $D/T; choose another file\n",
         "",
         {},
         true},
        {{"simulate", "$D/T", "--observer", "", "--sessions", "2", "--results", "$D/rd", "-o",
          "$D/rd/session-000001.txt"},
         1,
         "rsvp: -o names the result file of session 1 $D/rd/session-000001.txt; choose another "
         "file\n",
         "",
         {},
         true},
        {{"simulate", "$D/T", "--observer", "", "--sessions", "2", "--results", "$D/rd2", "-o",
          "$D/rd2/session-000002.txt.session.json"},
         1,
         "rsvp: -o names the session record of session 2 $D/rd2/session-000002.txt.session.json; "
         "choose another file\n",
         "",
         {},
         true},
        {{"simulate", "$D/T", "--observer", "", "--sessions", "2", "-o",
          "$D/rd/session-000005.txt"},
         0,
         "rsvp: $D/rd/session-000005.txt already existed; its contents are kept in "
         "$D/rd/session-000005.txt.bak\n",
         "",
         {{Entry::file, "rd/session-000005.txt.bak", earlier}}}}},
      // 12. Seeds out of range were taken as 2^64 - 1.
      {"seeds_out_of_range",
       {},
       {{{"make-list", "--seed", "-1", "-o", "$D/L"},
         2,
         "--seed: needs a whole number from 0 to 18446744073709551615, not \"-1\"\n",
         "",
         {},
         true},
        {{"make-list", "--seed", "18446744073709551616"},
         2,
         "--seed: needs a whole number from 0 to 18446744073709551615",
         "",
         {},
         true},
        {{"simulate", "$D/T", "--observer", "", "--sessions", "1", "--seed", "-1"},
         2,
         "--seed: needs a whole number from 0 to 18446744073709551615, not \"-1\"\n",
         "",
         {},
         true}}},
      // 10. A special file this user cannot write was found only once the
      // platform was made and the outputs before it had been backed up.
      {"special_file_that_cannot_be_written",
       {{Entry::shared_directory, "w", ""},
        {Entry::file, "w/trace", earlier},
        {Entry::read_only_fifo, "fifo", ""}},
       {{run_with({"--trace", "$D/w/trace", "--timing-log", "$D/fifo", "$D/T", "$D/R"}),
         1,
         "rsvp: cannot open the timing log $D/fifo: Permission denied\n",
         "",
         {},
         true,
         {true, -1}}}},
      // 11. An input named like an output's backup was moved away as that
      // backup, and the record then described the wrong trial list.
      {"input_named_like_a_backup",
       {{Entry::file, "R", earlier},
        {Entry::file, "R.bak", list},
        {Entry::file, "R.bak.1", answers},
        {Entry::file, "R.session.json.bak", list}},
       {{run_with({"$D/R.bak", "$D/R"}),
         1,
         "rsvp: the trial list $D/R.bak is named like a backup of the result file $D/R, which "
         "would move it away; rename it or choose another file\n",
         "",
         {},
         true},
        {{"--headless", "--keys", "$D/R.bak.1", "--time-of-day", "86400", "$D/T", "$D/R"},
         1,
         "rsvp: the key script $D/R.bak.1 is named like a backup of the result file $D/R",
         "",
         {},
         true},
        {run_with({"$D/R.session.json.bak", "$D/R"}),
         1,
         "rsvp: the trial list $D/R.session.json.bak is named like a backup of the session "
         "record $D/R.session.json",
         "",
         {},
         true}}},
      // 12a. A file whose lock could not be tested (this user may not open
      // it) was taken as free and moved aside.
      {"result_file_whose_lock_cannot_be_tested",
       {{Entry::shared_directory, "w", ""}, {Entry::unreadable_file, "w/R", earlier}},
       {{run_with({"$D/T", "$D/w/R"}),
         1,
         "rsvp: cannot tell whether another run uses $D/w/R: Permission denied\n",
         "",
         {},
         true,
         {true, -1}}}},
      // 12. A directory in the way of the backups was renamed as one.
      {"backup_name_that_is_a_directory",
       {{Entry::file, "R", earlier}, {Entry::directory, "R.bak", ""}},
       {{run_with({"$D/T", "$D/R"}),
         1,
         "rsvp: cannot keep a backup of $D/R: $D/R.bak is a directory; move it away first\n",
         "",
         {},
         true}}},
      // 13. A record that could not be written was found only after the
      // result file had been moved to its backup.
      {"session_record_that_is_a_directory",
       {{Entry::file, "R", earlier}, {Entry::directory, "R.session.json", ""}},
       {{run_with({"$D/T", "$D/R"}),
         1,
         "rsvp: cannot open the session record $D/R.session.json: Is a directory\n",
         "",
         {},
         true}}},
      {"session_record_that_is_a_link_to_a_missing_directory",
       {{Entry::file, "R", earlier}, {Entry::link, "R.session.json", "nowhere/record"}},
       {{run_with({"$D/T", "$D/R"}),
         1,
         "rsvp: cannot open the session record $D/R.session.json: No such file or directory\n",
         "",
         {},
         true}}},
      {"session_record_whose_temporary_name_is_too_long",
       {{Entry::file, std::string(240, 'r'), earlier}},
       {{run_with({"$D/T", "$D/" + std::string(240, 'r')}),
         1,
         "rsvp: cannot write the session record $D/" + std::string(240, 'r') +
             ".session.json: File name too long\n",
         "",
         {},
         true}}},
      // 15. Messages that gave a wrong reason: a loop of links said "File
      // exists", a result file named "R/" said "Is a directory" for a file.
      {"result_file_name_that_cannot_be_a_file",
       {{Entry::link, "loop1", "loop2"}, {Entry::link, "loop2", "loop1"}, {Entry::file, "F", ""}},
       {{run_with({"$D/T", "$D/loop1"}),
         1,
         "rsvp: cannot open the result file $D/loop1: Too many levels of symbolic links\n",
         "$D/loop1:  (Out)File Open Error.\n",
         {},
         true},
        {run_with({"$D/T", "$D/R/"}),
         1,
         "rsvp: cannot open the result file $D/R/: Is a directory\n",
         "$D/R/:  (Out)File Open Error.\n",
         {},
         true},
        {run_with({"$D/T", "$D/F/"}),
         1,
         "rsvp: cannot open the result file $D/F/: Not a directory\n",
         "$D/F/:  (Out)File Open Error.\n",
         {},
         true},
        {run_with({"--trace", "$D/F/", "$D/T", "$D/R"}),
         1,
         "rsvp: cannot open the trace $D/F/: Not a directory\n",
         "",
         {},
         true}}},
      // 14. A record that is a link was replaced by a file, its target left
      // empty; through a link to the result file, the record was written
      // beside the link while the data went to its target.
      {"session_record_follows_the_data",
       {{Entry::directory, "d", ""},
        {Entry::file, "d/real", earlier},
        {Entry::file, "d/real.session.json", "an earlier record\n"},
        {Entry::link, "l1", "d/real"},
        {Entry::link, "R.session.json", "d/record"}},
       {{run_with({"$D/T", "$D/l1"}),
         0,
         "",
         "",
         {{Entry::file, "d/real", "<complete>"},
          {Entry::file, "d/real.session.json.bak", "an earlier record\n"},
          {Entry::file, "d/real.session.json", "<any>"},
          {Entry::file, "l1.session.json", "<gone>"}}},
        {run_with({"$D/T", "$D/R"}),
         0,
         "",
         "",
         {{Entry::link, "R.session.json", "d/record"}, {Entry::file, "d/record", "<any>"}}}}},
      // 15. An empty value after "=" took the next argument: `--trace= T R R2`
      // moved the trial list to T.bak and wrote the trace into it.
      {"empty_value_after_equals",
       {{Entry::file, "R", earlier}, {Entry::file, "R2", earlier}},
       {{run_with({"--trace=", "$D/T", "$D/R", "$D/R2"}),
         2,
         "rsvp: --trace needs a name\n",
         "",
         {},
         true},
        {run_with({"--timing-log=", "$D/T", "$D/R", "$D/R2"}),
         2,
         "rsvp: --timing-log needs a name\n",
         "",
         {},
         true},
        {run_with({"--snapshots=", "$D/T", "$D/R", "$D/R2"}),
         2,
         "rsvp: --snapshots needs a name\n",
         "",
         {},
         true},
        {{"--headless", "--keys=", "$D/K", "$D/T", "$D/R"},
         2,
         "rsvp: --keys needs a name\n",
         "",
         {},
         true},
        {{"make-list", "--seed", "3", "-o=", "$D/R"},
         2,
         "rsvp make-list: -o needs a value after \"=\"\n",
         "",
         {},
         true},
        {{"simulate", "$D/T", "--observer", "threshold=90", "-o=", "$D/R"},
         2,
         "rsvp simulate: -o needs a value after \"=\"\n",
         "",
         {},
         true},
        {{"report", "$D/R", "--output=", "$D/R2"},
         2,
         "rsvp report: --output needs a value after \"=\"\n",
         "",
         {},
         true}}},
  };
}

INSTANTIATE_TEST_SUITE_P(Faults, Outputs, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
