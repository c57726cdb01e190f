// rsvp make-list: the example files are its output; every seed gives a list
// that passes check --strict and a headless run that its key script answers
// correctly to the end; a design file sets the counts per block.
#include "tools/make_list/make_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "study/design.h"
#include "study/generate.h"
#include "support/fault_process.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "support/tree_state.h"
#include "support/whole_or_none.h"
#include "tools/check/check.h"

namespace {

using rsvp::testing::RunFixture;

using Ran = rsvp::testing::ToolRun;
using rsvp::testing::tree_state;

Ran call(rsvp::testing::ToolMain main, const std::vector<std::string>& args) {
  return rsvp::testing::run_tool(main, args);
}

std::string list_of(std::uint64_t seed) {
  return rsvp::study::list_text(rsvp::study::make_lines(rsvp::study::default_design(), seed));
}

TEST(MakeList, TheExampleFilesAreItsOutputForSeedOne) {
  RunFixture f;
  const Ran r = call(rsvp::tools::make_list_main, {"--seed", "1", "-o", f.path("trials.txt"),
                                                   "--answers", f.path("answers.keys")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(f.read("trials.txt"), rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/trials.txt"))
      << "regenerate with: build/rsvp make-list --seed 1 -o examples/trials.txt --answers "
         "examples/answers.keys";
  EXPECT_EQ(f.read("answers.keys"),
            rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/answers.keys"));
}

// The scores of a result line: l3 and s3.
bool answered_right(const std::string& line) {
  const std::size_t open = line.find('<');
  const std::string letters = line.substr(open + 1, 13);
  int targets = 0;
  for (std::size_t i = 0; i < letters.size(); i += 2) {
    targets += letters[i] >= 'A' && letters[i] <= 'Z' ? 1 : 0;
  }
  return line.find(" l3:2 ") != std::string::npos &&
         (targets == 2 || line.find(" s3:3 ") != std::string::npos);
}

TEST(MakeList, EverySeedPassesTheStrictCheckAndARunAnsweredByItsKeysIsRightToTheEnd) {
  std::set<std::string> lists;
  for (std::uint64_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(seed);
    RunFixture f;  // a directory of its own: no earlier result file to keep
    const auto lines = rsvp::study::make_lines(rsvp::study::default_design(), seed);
    const std::string list = rsvp::study::list_text(lines);
    lists.insert(list);
    f.write("list.txt", list);
    const Ran checked = call(rsvp::tools::check_main, {"--strict", f.path("list.txt")});
    ASSERT_EQ(checked.status, 0) << checked.out;
    ASSERT_EQ(checked.out.rfind("0 errors, 0 warnings\n", 0), 0u) << checked.out;

    const long long time_of_day = 86400 + static_cast<long long>(seed) * 7919;
    ASSERT_EQ(f.run(list, rsvp::study::answer_keys(lines, time_of_day), time_of_day), 0)
        << f.diagnostics();
    const std::vector<std::string> results = f.result_lines();
    ASSERT_EQ(results.size(), 162u);
    for (const std::string& line : results) {
      if (line.rfind("c2:", 0) != 0) {
        ASSERT_TRUE(answered_right(line)) << line;
      }
    }
  }
  EXPECT_EQ(lists.size(), 100u);
  const auto again = rsvp::study::make_lines(rsvp::study::default_design(), 42);
  EXPECT_EQ(rsvp::study::list_text(again),
            rsvp::study::list_text(rsvp::study::make_lines(rsvp::study::default_design(), 42)));
}

TEST(MakeList, ADesignFileSetsTheTrialsOfEachCodePerBlock) {
  RunFixture f;
  f.write("design.toml",
          "# two codes only\n"
          "[practice]\n"
          "codes = { 4 = 10, 1 = 4 }\n"
          "demonstrations = [6, 3]\n"
          "[main]\n"
          "codes = { 5 = 20, 2 = 12 }\n");
  const Ran made = call(rsvp::tools::make_list_main,
                        {"--design", f.path("design.toml"), "-o", f.path("list.txt")});
  ASSERT_EQ(made.status, 0) << made.err;
  const Ran checked = call(rsvp::tools::check_main, {"--strict", f.path("list.txt")});
  ASSERT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("practice block 2  17-32        14   0   4   0   0  10   0   0"),
            std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("main block 3      97-128       32   0   0  12   0   0  20   0"),
            std::string::npos)
      << checked.out;
  // The first demonstration is made like a code 6 trial: three targets in a row.
  const std::string first = f.read("list.txt").substr(0, 13);
  int targets = 0;
  for (const char c : first) {
    targets += c >= 'A' && c <= 'Z' ? 1 : 0;
  }
  EXPECT_EQ(targets, 3) << first;
}

TEST(MakeList, ADesignThatCannotBeUsedIsRefusedWithItsReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"[practice]\ncodes = { 4 = 14 }\n", "[main] is missing"},
      {"[practice]\ncodes = { 4 = 13 }\n[main]\ncodes = { 4 = 32 }\n",
       "practice.codes give 13 trials; a practice block has 14"},
      {"[practice]\ncodes = { 4 = 14 }\n[main]\ncodes = { x = 32 }\n",
       "main.codes: \"x\" is not a trial-type code 0 to 9"},
      {"[practice]\ncodes = { 4 = 14 }\n[main]\ncodes = { 4 = 32 }\nseed = 3\n",
       "unknown key main.seed"},
      {"[practice]\ncodes = { 4 = 14 }\ndemonstrations = [4]\n[main]\ncodes = { 4 = 32 }\n",
       "practice.demonstrations must be a list of two codes"},
      {"[practice\n", "line 1: "},
  };
  RunFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    f.write("design.toml", c.text);
    const Ran r = call(rsvp::tools::make_list_main,
                       {"--design", f.path("design.toml"), "-o", f.path("list.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rsvp: " + f.path("design.toml") + ": " + c.reason), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(call(rsvp::tools::make_list_main, {"-o", f.path("no-such-dir/list.txt")}).status, 1);
}

TEST(MakeList, RefusesAnOutputThatIsAnInputOrTheOtherOutputTouchingNothing) {
  RunFixture f;
  f.write("D", "[practice]\ncodes = { 4 = 14 }\n[main]\ncodes = { 4 = 32 }\n");
  f.write("L", "an earlier list\n");
  ASSERT_EQ(::symlink(f.path("L").c_str(), f.path("to-L").c_str()), 0);
  ASSERT_EQ(::mkdir(f.path("dir").c_str(), 0755), 0);
  const std::string d = f.path("D"), l = f.path("L");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-o", l, "--answers", l},
       "rsvp: --answers names the trial list " + l + "; choose another file"},
      {{"-o", f.path("to-L"), "--answers", l},
       "rsvp: --answers names the trial list " + f.path("to-L") + "; choose another file"},
      {{"-o", f.path("new"), "--answers", f.path("new")},
       "rsvp: --answers names the trial list " + f.path("new") + "; choose another file"},
      {{"--design", d, "-o", d}, "rsvp: -o names the design " + d + "; choose another file"},
      {{"--design", d, "-o", l, "--answers", d},
       "rsvp: --answers names the design " + d + "; choose another file"},
      {{"-o", l, "--answers", l + ".bak"},
       "rsvp: --answers names " + l + ".bak, a backup of the trial list " + l +
           "; choose another file"},
      {{"-o", f.path("dir")},
       "rsvp: cannot open the trial list " + f.path("dir") + ": Is a directory"},
      {{"-o", l, "--answers", f.path("no-dir/K")},
       "rsvp: cannot open the key script " + f.path("no-dir/K") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const auto before = tree_state(f.path(""));
    const Ran r = call(rsvp::tools::make_list_main, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(tree_state(f.path("")), before);
  }
}

TEST(MakeList, AnEarlierFileIsKeptAsARunKeepsItsResultFile) {
  RunFixture f;
  f.write("R", "a finished result file\n");
  f.write("R.bak", "an older one\n");
  f.write("K", "an earlier key script\n");
  const Ran r = call(rsvp::tools::make_list_main,
                     {"--seed", "3", "-o", f.path("R"), "--answers", f.path("K")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "rsvp: " + f.path("R") + " already existed; its contents are kept in " +
                       f.path("R.bak") + "\nrsvp: " + f.path("K") +
                       " already existed; its contents are kept in " + f.path("K.bak") + "\n");
  EXPECT_EQ(f.read("R"), list_of(3));
  EXPECT_EQ(f.read("R.bak"), "a finished result file\n");
  EXPECT_EQ(f.read("R.bak.1"), "an older one\n");
  EXPECT_EQ(f.read("K.bak"), "an earlier key script\n");
  EXPECT_EQ(f.read("K"), rsvp::study::answer_keys(
                             rsvp::study::make_lines(rsvp::study::default_design(), 3), 86400));
}

// A list cut short would stop a run at its last line: what cannot be written
// whole is not left at all, and the earlier file stays in its backup.
TEST(MakeList, AListThatCannotBeWrittenWholeIsNotLeftTorn) {
  RunFixture f;
  f.write("L", "an earlier list\n");  // the list has about 3500 bytes
  rsvp::testing::expect_written_whole_or_not_at_all(
      f, "L", "rsvp: cannot write the trial list ", [](const std::string& path) {
        return call(rsvp::tools::make_list_main, {"-o", path});
      });
}

TEST(MakeList, ASeedOutsideZeroTo2To64Minus1IsAWrongCommandLine) {
  RunFixture f;
  for (const char* seed :
       {"-1", "18446744073709551616", "99999999999999999999", "0x10", "1e3", "+5", " 5", "x"}) {
    SCOPED_TRACE(seed);
    const Ran r = call(rsvp::tools::make_list_main, {"--seed", seed, "-o", f.path("L")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--seed: needs a whole number from 0 to 18446744073709551615, not \"" +
                         std::string(seed) + "\""),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(f.exists("L"));
  }
  // Decimal, whatever its leading zeros (CLI11 alone reads "010" as octal).
  for (const auto& [seed, value] :
       {std::pair{"18446744073709551615", UINT64_MAX},
        std::pair{"0018446744073709551615", UINT64_MAX}, std::pair{"010", std::uint64_t{10}},
        std::pair{"0", std::uint64_t{0}}}) {
    SCOPED_TRACE(seed);
    const Ran r = call(rsvp::tools::make_list_main, {"--seed", seed});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, list_of(value));
  }
}

}  // namespace
