// Result files that cannot be written: every such run ends with status 1 and a
// message naming the file, and writes nothing anywhere else; a result file
// that fills up keeps its whole lines and no part of the next one; a line
// that cannot be synced ends the run as one that cannot be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "experiment/records/result_file.h"
#include "experiment/run_abort.h"
#include "support/fault_process.h"
#include "support/run_fixture.h"

namespace {

namespace fs = std::filesystem;
using rsvp::testing::ChildLimits;
using rsvp::testing::RunFixture;

const std::string examples = RSVP_SOURCE_DIR "/examples/";

// The example list and its answers: a complete run with time of day 86400.
std::vector<std::string> example_args(const std::string& results) {
  return {"--headless",    "--keys", examples + "answers.keys",
          "--time-of-day", "86400",  examples + "trials.txt",
          results};
}

// Every path under `dir` with its size.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    out.insert(e.path().string() +
               (e.is_regular_file() ? " " + std::to_string(e.file_size()) : ""));
  }
  return out;
}

struct Outcome {
  int status;
  std::string said;  // transcript and diagnostics
};

Outcome run_in_process(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = rsvp::app::run_program(args, out, err);
  std::string said;
  for (std::FILE* f : {out, err}) {
    said += rsvp::testing::read_stream(f);
    std::fclose(f);
  }
  return {status, said};
}

struct UnwritableCase {
  const char* name;
  std::string results;  // relative to the fixture's directory
  std::string message;  // expected, with NAME for the result file's name
  std::string link_to;  // when not empty: `results` is made a symbolic link to it ("$FULL": the
                        // fixture's full device)
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
  *os << c.name;
}

class UnwritableResultFile : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableResultFile, EndsWithStatusOneNamingTheFileAndWritesNothingElse) {
  const UnwritableCase& c = GetParam();
  RunFixture f;
  ::mkdir(f.path("a-directory").c_str(), 0755);
  const std::string results = f.path(c.results);
  if (!c.link_to.empty()) {
    const std::string to = c.link_to == "$FULL" ? f.full_device() : c.link_to;
    ASSERT_EQ(::symlink(to.c_str(), results.c_str()), 0);
  }
  const auto before = listing(f.path(""));
  const Outcome o = run_in_process(example_args(results));
  EXPECT_EQ(o.status, 1);
  std::string message = c.message;
  message.replace(message.find("NAME"), 4, results);
  EXPECT_NE(o.said.find(message), std::string::npos) << o.said;
  EXPECT_EQ(listing(f.path("")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnwritableResultFile,
    ::testing::Values(
        // The failure shows at the first trial's line; nothing before it writes.
        // The full device is reached through a link in the test's own
        // directory: a private node of it where one can be made.
        UnwritableCase{"full_disk", "full",
                       "rsvp: cannot write the result file NAME: No space left on device", "$FULL"},
        UnwritableCase{"missing_directory", "no-such-dir/results.txt",
                       "NAME:  (Out)File Open Error.\n", ""},
        UnwritableCase{"name_is_a_directory", "a-directory", "NAME:  (Out)File Open Error.\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory that the run's user cannot write in: as root (allowed to write
// anywhere) the program runs as "nobody".
class ReadOnlyDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(f.path("").c_str(), 0755);
    ASSERT_EQ(::mkdir(dir().c_str(), 0755), 0);
  }
  void TearDown() override { ::chmod(dir().c_str(), 0755); }  // so that it can be removed
  // Makes the directory read-only; false when the run's user could still
  // write in it.
  bool make_read_only() {
    ::chmod(dir().c_str(), 0555);
    return !rsvp::testing::child_can_write(dir(), true);
  }
  std::string dir() const { return f.path("ro"); }
  // A run onto `results` in the directory, refused at its start with the
  // program's own message and nothing in the folder changed.
  void expect_refused(const std::string& results, rsvp::testing::ChildRun& run) {
    const auto before = listing(f.path(""));
    run = rsvp::testing::run_rsvp_child(example_args(results), {true, -1});
    ASSERT_TRUE(run.started) << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(results + ":  (Out)File Open Error.\n"), std::string::npos) << run.out;
    EXPECT_EQ(listing(f.path("")), before);
  }
  RunFixture f;
};

TEST_F(ReadOnlyDirectory, NewResultFileFailsToOpenAndNothingIsWritten) {
  if (!make_read_only()) {
    GTEST_SKIP() << "the directory stays writable for this user; no read-only case to test";
  }
  rsvp::testing::ChildRun run;
  expect_refused(dir() + "/results.txt", run);
}

TEST_F(ReadOnlyDirectory, ExistingResultFileThatCannotBeKeptIsLeftAsItWas) {
  f.write("ro/results.txt", "an earlier participant\n");
  if (!make_read_only()) {
    GTEST_SKIP() << "the directory stays writable for this user; no read-only case to test";
  }
  const std::string results = dir() + "/results.txt";
  rsvp::testing::ChildRun run;
  ASSERT_NO_FATAL_FAILURE(expect_refused(results, run));
  EXPECT_NE(run.err.find("rsvp: cannot move " + results + " to " + results + ".bak"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(f.read("ro/results.txt"), "an earlier participant\n");
}

// A file that reaches its size limit in the middle of a line (a disk that
// fills up during the run): the lines before stay whole, no part of the line
// that did not fit is left, and the run ends clearly instead of being killed.
// Inside the first line, the file is left empty.
TEST(ResultFileFillsUp, KeepsTheWholeLinesAndNoPartOfTheNextOne) {
  RunFixture f;
  const std::string results = f.path("results.txt");
  const auto full = rsvp::testing::run_rsvp_child(example_args(results), {});
  ASSERT_TRUE(full.started) << full.out;
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string complete = f.read("results.txt");
  const std::size_t first_line_end = complete.find('\n') + 1;
  const std::size_t second_line_end = complete.find('\n', first_line_end) + 1;
  ::unlink(results.c_str());
  ::unlink((results + ".bak").c_str());

  const struct {
    std::size_t limit;
    std::string kept;
  } cases[] = {{second_line_end - 1, complete.substr(0, first_line_end)},
               {second_line_end - 30, complete.substr(0, first_line_end)},
               {first_line_end - 1, ""}};
  for (const auto& [limit, kept] : cases) {
    SCOPED_TRACE(limit);
    const auto run =
        rsvp::testing::run_rsvp_child(example_args(results), {false, static_cast<long>(limit)});
    ASSERT_TRUE(run.started) << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("rsvp: cannot write the result file " + results + ": File too large"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(f.read("results.txt"), kept);
    ::unlink(results.c_str());
  }
}

// Each line is synced once as soon as it is written; a sync that fails ends
// the run like a write that fails.
int syncs = 0;
int failing_sync = 0;  // the sync that fails, from 1

int counted_sync(int fd) {
  if (++syncs == failing_sync) {
    errno = EIO;
    return -1;
  }
  return rsvp::experiment::data_sync(fd);
}

TEST(ResultFileSync, EachLineIsSyncedAndASyncThatFailsEndsTheRun) {
  RunFixture f;
  const std::string name = f.path("results.txt");
  syncs = 0;
  failing_sync = 3;
  rsvp::experiment::ResultFile file(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644),
                                    name, counted_sync);
  ASSERT_TRUE(file.is_open());
  file.write_line("line 1\n");
  file.write_line("line 2\n");
  EXPECT_EQ(syncs, 2);
  try {
    file.write_line("line 3\n");
    ADD_FAILURE() << "a sync that failed went unnoticed";
  } catch (const rsvp::experiment::RunAborted& e) {
    EXPECT_EQ(e.where(), rsvp::experiment::RunAborted::Where::stderr_);
    EXPECT_EQ(std::string(e.what()), "rsvp: cannot write the result file " + name +
                                         ": Input/output error; the lines written before are kept");
  }
}

// The sync the result file uses by default reaches the system: a pipe, which
// cannot be synced, is refused.
TEST(ResultFileSync, TheSyncIsTheSystemsOwn) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  errno = 0;
  EXPECT_EQ(rsvp::experiment::data_sync(ends[1]), -1);
  EXPECT_EQ(errno, EINVAL);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
