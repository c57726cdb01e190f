// The program's first argument: check and make-list are the tools, run and
// anything else run the experiment, so `rsvp TRIALS RESULTS` works as always
// and a list named "check" runs as `rsvp run check RESULTS` or `rsvp ./check RESULTS`.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fault_process.h"
#include "support/run_fixture.h"

namespace {

using rsvp::testing::RunFixture;

// Has to be an absolute path for the test below that changes the working directory, because a
// relative one would then be looked up in the fixture's own directory.
const std::string examples = RSVP_SOURCE_DIR "/examples/";

// Hands the arguments on as given, so the first element of `args` is the one under test. The tests
// read back the exit status and the two output streams separately.
rsvp::testing::ChildRun rsvp_child(const std::vector<std::string>& args) {
  return rsvp::testing::run_rsvp_child(args, {});
}

TEST(Subcommands, TheToolsAndTheRunAreChosenByTheFirstArgument) {
  const auto checked = rsvp_child({"check", "--strict", examples + "trials.txt"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  // rfind with position 0 is a prefix test: the summary must come first, and more output may
  // follow it.
  EXPECT_EQ(checked.out.rfind("0 errors, 0 warnings\n", 0), 0u) << checked.out;

  const auto made = rsvp_child({"make-list", "--seed", "1"});
  EXPECT_EQ(made.status, 0) << made.err;
  // The example list is the exact output of seed 1, so a change to the generator or to the example
  // file needs the other one changed too.
  EXPECT_EQ(made.out, rsvp::testing::read_file(examples + "trials.txt"));

  // Without "run" the first argument is the option "--headless", which must also lead to the
  // experiment.
  for (const bool explicit_run : {false, true}) {
    SCOPED_TRACE(explicit_run);
    RunFixture f;
    std::vector<std::string> args = {"--headless",         "--keys", examples + "answers.keys",
                                     "--time-of-day",      "86400",  examples + "trials.txt",
                                     f.path("results.txt")};
    if (explicit_run) {
      args.insert(args.begin(), "run");
    }
    const auto ran = rsvp_child(args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    // Two practice blocks of 14 trials, four blocks of 32 and one count line per block: 28 + 128 +
    // 6 = 162.
    EXPECT_EQ(f.result_lines().size(), 162u);
  }
}

TEST(Subcommands, AListNamedCheckRunsWithRunOrAPath) {
  RunFixture f;
  f.write("check", rsvp::testing::read_file(examples + "trials.txt"));
  // The plain names "check" and "results.txt" work only from the fixture's directory. The old
  // directory is put back as soon as both runs are over, since it is shared by the whole test
  // process.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(f.path(""));
  const auto with_run = rsvp_child({"run", "check", "results.txt", "--headless", "--keys",
                                    examples + "answers.keys", "--time-of-day", "86400"});
  const auto with_path = rsvp_child({"./check", "again.txt", "--headless", "--keys",
                                     examples + "answers.keys", "--time-of-day", "86400"});
  std::filesystem::current_path(before);
  EXPECT_EQ(with_run.status, 0) << with_run.err;
  EXPECT_EQ(with_path.status, 0) << with_path.err;
  // List, keys and time of day are the same, so the two spellings must give the same bytes.
  EXPECT_EQ(f.read("results.txt"), f.read("again.txt"));
  EXPECT_EQ(f.result_lines().size(), 162u);
}

}  // namespace

// A record that cannot be read is told with the system's reason, and nothing else.
TEST(Subcommands, ShowTellsWhyARecordCannotBeRead) {
  RunFixture f;
  // This name exists but is no file, which gives a second reason besides a missing one.
  std::filesystem::create_directory(f.path("dir.session.json"));
  // `given` is what the user types; `record` is the path with the suffix ".session.json", which
  // the message must show.
  const struct {
    std::string given, record, reason;
  } cases[] = {
      {f.path("missing"), f.path("missing.session.json"), "No such file or directory"},
      {f.path("dir"), f.path("dir.session.json"), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const auto shown = rsvp_child({"show", c.given});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.err,
              "rsvp show: cannot read the session record " + c.record + ": " + c.reason + "\n");
    EXPECT_EQ(shown.out, "");
  }
}
