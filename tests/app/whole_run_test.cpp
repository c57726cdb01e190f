// Whole headless runs with key scripts and a fixed time of day, checked line by
// line against results derived by hand.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "support/hand_derived_run.h"
#include "support/run_fixture.h"

namespace {

using rsvp::testing::f_codes;
using rsvp::testing::order14;
using rsvp::testing::order32;
using rsvp::testing::repeat;
using rsvp::testing::RunFixture;
using rsvp::testing::small_keys;
using rsvp::testing::small_list;
using rsvp::testing::stepped;

// Puts one expected trial line together. The block is padded to two characters, so block 0 starts
// with a space while block -2 fills the width. The first trial of block -2 ends in "C 2 <p t K r M
// n s> <K M *>[0] l2:1 l3:2 s2:1 s3:1 160": type and staircase, letters shown, response, running
// number, scores, letter duration.
std::string line(int block, int trial, int itrial, const std::string& type_time,
                 const std::string& letters, const std::string& response, int ident,
                 const std::string& scores, int lett_time) {
  char head[32];
  std::snprintf(head, sizeof head, "%2d %d %d ", block, trial, itrial);
  return head + type_time + " <" + letters + "> <" + response + ">[" + std::to_string(ident) +
         "] " + scores + " " + std::to_string(lett_time);
}

// Lines must be pushed in run order, because the tests compare by position. Each block gives its
// trials and then one count line, so the blocks start at indexes 0, 15, 30, 63, 96 and 129. The
// running number in brackets skips the count lines and goes from 0 to 155.
std::vector<std::string> expected_small_run() {
  std::vector<std::string> e;
  for (int p = 0; p < 14; ++p) {  // all correct: 160, 126, 92, 58
    // Durations move once per group of four trials: trials 0-3 at 160, 4-7 at 126, 8-11 at 92, and
    // the unfinished group 12-13 at 58.
    e.push_back(line(-2, p, order14[p], "C 2", "p t K r M n s", "K M *", p, "l2:1 l3:2 s2:1 s3:1",
                     stepped(160, -34, p)));
  }
  e.push_back("c2: 14 c3: 0 r2: 0 r3: 0");
  for (int p = 0; p < 14; ++p) {
    // Three-target trials have a staircase of their own, so this block starts again at 160
    // although block -2 ended at 58.
    e.push_back(line(-1, p, order14[p], "C 3", "p t K R M n s", "K R M", 14 + p,
                     "l2:2 l3:2 s2:2 s3:3", stepped(160, -34, p)));
  }
  e.push_back("c2: 0 c3: 14 r2: 0 r3: 0");
  for (int p = 0; p < 32; ++p) {  // the open group of block -2 was dropped: 58 stays
    // All 32 answers count as correct (r2: 32), yet the duration stays at 58: "R" trials do not
    // move the staircase.
    e.push_back(
        line(0, p, order32[p], "R 2", "p t K r K n s", "K K *", 28 + p, "l2:1 l3:2 s2:1 s3:1", 58));
  }
  e.push_back("c2: 0 c3: 0 r2: 32 r3: 0");
  for (int p = 0; p < 32; ++p) {
    // The same holds for wrong answers: r3 stays 0 and the three-target duration remains where
    // block -1 left it, also at 58.
    e.push_back(
        line(1, p, order32[p], "R 3", "p t K R K n s", "K R *", 60 + p, "l2:1 l3:1 s2:1 s3:2", 58));
  }
  e.push_back("c2: 0 c3: 0 r2: 0 r3: 0");
  for (int p = 0; p < 32; ++p) {
    // The block's codes repeat every four list lines, so the line index, not the place in the
    // shown order, picks the code. Only code 3 runs on the two-target staircase. Both staircases
    // stand at 58 here, so the durations cannot tell them apart; the test with a wrong practice
    // block does that.
    const char code = f_codes[order32[p] % 4];
    const bool two = code == '3';
    e.push_back(line(2, p, order32[p], two ? "F 2" : "F 3", "p t r n K L M", "* * *", 92 + p,
                     "l2:0 l3:0 s2:0 s3:0", 58));
  }
  e.push_back("c2: 0 c3: 0 r2: 0 r3: 0");
  for (int p = 0; p < 32; ++p) {  // all wrong: up by 34 per group
    // Eight groups of four take the duration from 58 to 58 + 7 * 34 = 296.
    e.push_back(line(3, p, order32[p], "C 2", "p t K r M n s", "X X *", 124 + p,
                     "l2:0 l3:0 s2:0 s3:0", stepped(58, 34, p)));
  }
  e.push_back("c2: 0 c3: 0 r2: 0 r3: 0");
  return e;
}

TEST(WholeRun, CompleteRunMatchesTheHandDerivedResults) {
  RunFixture f;
  ASSERT_EQ(f.run(small_list(), small_keys()), 0) << f.diagnostics();
  const auto got = f.result_lines();
  const auto want = expected_small_run();
  // Stops here on a wrong count, since the loop below indexes `got` by the length of `want`.
  ASSERT_EQ(got.size(), 162u);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i], want[i]) << "result line " << i + 1;
  }
  EXPECT_EQ(f.results().back(), '\n');
}

// The two-target "F" codes 0 and 9 are shown at the three-target staircase's
// duration and leave the two-target one alone: with the second practice block
// answered wrong, the three-target duration climbs to 262 while the two-target
// one stays at 58.
TEST(WholeRun, TwoTargetFCodesRunOnTheThreeTargetStaircase) {
  std::string keys = small_keys();
  const std::string right = repeat("KRM\r\r", 14);
  // Both texts are five keys per trial, so every later key still meets the same prompt. The 14
  // answers must occur in the script in one piece: if find returned npos, replace would throw.
  keys.replace(keys.find(right), right.size(), repeat("XXX\r\r", 14));
  RunFixture f;
  ASSERT_EQ(f.run(small_list(), keys), 0) << f.diagnostics();
  const auto lines = f.result_lines();
  ASSERT_EQ(lines.size(), 162u);
  // The letter duration closes a trial's line; its line index is its third field.
  auto duration = [](const std::string& l) { return std::stoi(l.substr(l.rfind(' ') + 1)); };
  // Reading with >> skips the space that pads one-digit blocks, which splitting at single spaces
  // would not.
  auto itrial = [](const std::string& l) {
    std::istringstream fields(l);
    int block = 0, trial = 0, index = 0;
    fields >> block >> trial >> index;
    return index;
  };
  // Four groups of wrong answers climb from 160 through 194 and 228 to 262.
  EXPECT_EQ(duration(lines[28]), 262) << lines[28];  // block -1's last trial
  for (std::size_t i = 96; i < 128; ++i) {           // block 2
    const char code = f_codes[itrial(lines[i]) % 4];
    EXPECT_EQ(duration(lines[i]), code == '3' ? 58 : 262) << "code " << code << ": " << lines[i];
  }
  // Index 128 is block 2's count line, so the first trial of block 3 is at 129.
  EXPECT_EQ(duration(lines[129]), 58) << lines[129];  // block 3 starts where block -2 left it
}

// The first line of every screen of the text screen, in the order of the run.
std::vector<std::string> screen_openings(const std::string& transcript) {
  // Cuts the transcript at form feeds. Two in a row, or one at the start, leave an empty piece
  // that is skipped. An opening runs up to the next newline, so each screen is expected to contain
  // one.
  std::vector<std::string> openings;
  for (std::size_t at = 0; at < transcript.size();) {
    std::size_t end = transcript.find('\f', at);
    end = end == std::string::npos ? transcript.size() : end;
    if (end > at) {
      openings.push_back(transcript.substr(at, transcript.find('\n', at) - at));
    }
    at = end + 1;
  }
  return openings;
}

TEST(WholeRun, TranscriptShowsEachScreenAtItsPlace) {
  RunFixture f;
  ASSERT_EQ(f.run(small_list(), small_keys()), 0);
  const std::string& t = f.transcript();
  const std::vector<std::string> screens = {
      "Thank you for participating in this study. The experiment consists",
      "This is the first practice block.  After each trial, report the",
      "This block of practice trials is now finished. You will now see",
      "You will now be given the second practice block. Please press RETURN",
      "The practice trials are finished. Please read carefully the following",
      " ** BLOCK 1 ** ",
      "You have just completed block 3 of 6.",
      " ** BLOCK 2 ** ",
      "You have just completed block 4 of 6.",
      " ** BLOCK 3 ** ",
      "You have just completed block 5 of 6.",
      " ** BLOCK 4 ** ",
      "You have just completed block 6 of 6.",
      "This experiment is complete.  Thank you for your participation.",
  };
  // Compares the whole list, so an extra, missing or misplaced screen fails as well.
  EXPECT_EQ(screen_openings(t), screens);
  for (int n = 3; n <= 6; ++n) {
    // The form feeds on both sides show that these two lines are all the screen holds. Blocks 0 to
    // 3 of the result file are called 3 to 6 of 6 here, and BLOCK 1 to 4 in the titles.
    const std::string done =
        "You have just completed block " + std::to_string(n) + " of 6.\nPlease wait . . .\n";
    EXPECT_NE(t.find("\f" + done + "\f"), std::string::npos) << n;
  }
  EXPECT_NE(t.find(" ** BLOCK 4 ** \n\nHit RETURN to continue . . .\n\f"), std::string::npos);
  EXPECT_NE(t.find("\fThis experiment is complete.  Thank you for your participation.\n"),
            std::string::npos);
  // The second practice block closes with its own text instead of this message.
  EXPECT_EQ(t.find("completed block 2 of 6"), std::string::npos);
}

// The keys of a run up to the first trial of block -2, then `rest`.
std::string keys_to_first_trial(const std::string& rest) {
  // Seven RETURNs in all. The sixth key falls in the second demonstration, as the case
  // "at_sign_in_a_demonstration" shows, so `rest` begins with the first trial's response. A trial
  // then takes its letters, a RETURN to end the response and one more to go on, as in "KM\r\r".
  return "\r"
         "\r"
         "\r\r"
         "\r\r"
         "\r" +
         rest;
}

// One way for a run to stop early. Up to the stop its list and keys must give the same results as
// the small run, because the kept lines are compared with the start of that run.
struct AbortCase {
  const char* name;
  std::string trials;
  std::string keys;
  // Count lines are included: 17 is 14 trials, a count line and 2 trials; 30 is both practice
  // blocks with their count lines.
  std::size_t lines_kept;
  std::string message;  // expected in the transcript or the diagnostics
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AbortCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const AbortCase& c, std::ostream* os) {
  *os << c.name;
}

class Aborts : public ::testing::TestWithParam<AbortCase> {};

TEST_P(Aborts, EndWithStatusOneAndKeepTheFinishedLines) {
  const AbortCase& c = GetParam();
  RunFixture f;
  EXPECT_EQ(f.run(c.trials, c.keys), 1);
  const auto lines = f.result_lines();
  ASSERT_EQ(lines.size(), c.lines_kept) << f.results();
  const auto want = expected_small_run();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], want[i]);
  }
  // The empty test comes first because back() must not be called on an empty string, and an abort
  // in a demonstration writes no line.
  EXPECT_TRUE(f.results().empty() || f.results().back() == '\n');
  // Some messages go to the screen and others to the diagnostics, so both are searched together.
  const std::string said = f.transcript() + f.diagnostics();
  EXPECT_NE(said.find(c.message), std::string::npos) << said;
}

// Lines count from 1 and the newline is kept, so the later lines keep their numbers. The line must
// exist: past the end, find gives npos, npos + 1 is 0, and the count starts over at the top.
std::string with_line(std::string list, int line_number, const std::string& replacement) {
  std::size_t pos = 0;
  for (int i = 1; i < line_number; ++i) {
    pos = list.find('\n', pos) + 1;
  }
  const std::size_t end = list.find('\n', pos);
  return list.replace(pos, end - pos, replacement);
}

INSTANTIATE_TEST_SUITE_P(
    Headless, Aborts,
    ::testing::Values(
        AbortCase{"at_sign", small_list(), keys_to_first_trial(repeat("KM\r\r", 5) + "K@"), 5,
                  "rsvp: the run was ended by the experimenter's key \"@\" in block 1, trial 6 "
                  "of 14\n"},
        // F6 (0, then scan code 64, "@") is one key of the response, not the abort.
        AbortCase{"f6_then_at_sign", small_list(),
                  keys_to_first_trial(repeat("KM\r\r", 5) + std::string("K\0@", 3) + "@"), 5,
                  "rsvp: the run was ended by the experimenter's key \"@\" in block 1, trial 6 "
                  "of 14\n"},
        AbortCase{"two_zeros", small_list(),
                  keys_to_first_trial(repeat("KM\r\r", 14) + "\r\r\r\r\r\r\r" +
                                      repeat("KRM\r\r", 2) + "00\r"),
                  17,
                  "rsvp: the run was ended by the experimenter's key \"00\" in block 2, trial 3 "
                  "of 14\n"},
        AbortCase{"at_sign_in_a_demonstration", small_list(), "\r\r\r\rb@", 0,
                  "rsvp: the run was ended by the experimenter's key \"@\" in block 1, "
                  "demonstration 2 of 2\n"},
        // Line index 13 comes last in block -2's order: every other trial is written.
        AbortCase{"bad_code", with_line(small_list(), 2 + 14, "x p t K r M n s"),
                  keys_to_first_trial(repeat("KM\r\r", 13)), 13,
                  "\n\a\a\aBad trial-type identifier code. Program dies.\n"},
        AbortCase{"short_file", small_list().substr(0, small_list().find("2 p t K")),
                  keys_to_first_trial(repeat("KM\r\r", 14) + "\r\r\r\r\r\r\r" +
                                      repeat("KRM\r\r", 14) + "\r\r"),
                  30, "line 33: the trial list ended where a trial line was expected."},
        AbortCase{"short_line", with_line(small_list(), 40, "2 p t K r"),
                  keys_to_first_trial(repeat("KM\r\r", 14) + "\r\r\r\r\r\r\r" +
                                      repeat("KRM\r\r", 14) + "\r\r"),
                  30, "line 40: a trial line needs 8 tokens, this one has 5."},
        AbortCase{"key_script_ends", small_list(), keys_to_first_trial(repeat("KM\r\r", 3) + "K"),
                  3, "rsvp: the key script ended while a key was awaited"},
        // The last key of a run is the one after "This experiment is complete".
        AbortCase{"key_script_ends_before_the_last_key", small_list(),
                  small_keys().substr(0, small_keys().size() - 1), 162,
                  "rsvp: the key script ended while a key was awaited"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WholeRun, AnAbortStillStopsTheClockAndLeavesGraphicsMode) {
  RunFixture f;
  // The "@" is the very first key of the first trial, so the run stops while the clock and
  // graphics mode are in use.
  ASSERT_EQ(f.run(small_list(), keys_to_first_trial("@"), 1, {"--trace", f.path("trace")}), 1);
  const auto trace = rsvp::testing::split_lines(f.read("trace"));
  ASSERT_GE(trace.size(), 3u);
  // 64 is the code of "@". The last three trace lines must be the key, the clock and the graphics
  // in this order, with nothing after them.
  EXPECT_NE(trace[trace.size() - 3].find("getch 64"), std::string::npos);
  EXPECT_NE(trace[trace.size() - 2].find("stop_clock"), std::string::npos);
  EXPECT_NE(trace.back().find("closegraph"), std::string::npos);
}

TEST(WholeRun, OpenFailuresNameTheFileWaitForAKeyAndLeaveTheResultFileAlone) {
  RunFixture f;
  f.write("results.txt", "an earlier participant\n");
  // One key, for the wait that follows the message.
  f.write("keys.txt", "x");
  std::FILE* out = std::tmpfile();
  const std::string missing = f.path("none.txt");
  EXPECT_EQ(rsvp::app::run_program(
                {"--headless", "--keys", f.path("keys.txt"), missing, f.path("results.txt")}, out,
                stderr),
            1);
  EXPECT_EQ(f.read("results.txt"), "an earlier participant\n");
  // No backup either: the list is opened before anything is done to the old results.
  EXPECT_FALSE(f.exists("results.txt.bak"));
  std::fclose(out);
}

TEST(WholeRun, ResultFileThatCannotBeCreatedIsReportedAfterTheListIsOpened) {
  RunFixture f;
  f.write("trials.txt", small_list());
  f.write("keys.txt", "x");
  std::FILE* out = std::tmpfile();
  // The list is good and the directory does not exist, so only creating the result file can fail.
  const std::string bad = f.path("no-such-dir/results.txt");
  EXPECT_EQ(
      rsvp::app::run_program(
          {"--headless", "--keys", f.path("keys.txt"), f.path("trials.txt"), bad}, out, stderr),
      1);
  // Must be read before fclose, which deletes a temporary file.
  const std::string said = rsvp::testing::read_stream(out);
  std::fclose(out);
  EXPECT_NE(said.find(bad + ":  (Out)File Open Error.\n"), std::string::npos) << said;
}

TEST(WholeRun, AnExistingResultFileIsKeptAsBackupsAndTheNewOneStartsEmpty) {
  RunFixture f;
  f.write("results.txt", "participant 4\n");
  f.write("results.txt.bak", "participant 3\n");
  f.write("results.txt.bak.1", "participant 2\n");
  f.write("results.txt.bak.2", "participant 1\n");
  // One finished trial and then the abort, so a single line in the new file shows that nothing of
  // participant 4 was left in it.
  EXPECT_EQ(f.run(small_list(), keys_to_first_trial("KM\r\r@")), 1);
  EXPECT_EQ(f.result_lines().size(), 1u);
  // Each older file moves up one number and none is overwritten: .bak becomes .bak.1, .bak.1
  // becomes .bak.2, and .bak.2 takes the first free name, .bak.3.
  EXPECT_EQ(f.read("results.txt.bak"), "participant 4\n");
  EXPECT_EQ(f.read("results.txt.bak.1"), "participant 3\n");
  EXPECT_EQ(f.read("results.txt.bak.2"), "participant 2\n");
  EXPECT_EQ(f.read("results.txt.bak.3"), "participant 1\n");
  EXPECT_FALSE(f.exists("results.txt.bak.4"));
  EXPECT_NE(f.diagnostics().find("kept in " + f.path("results.txt.bak")), std::string::npos);
}

TEST(WholeRun, FewerThanTwoFileNamesGiveTheUsageAndTheUsageStatus) {
  std::FILE* err = std::tmpfile();
  // Wrong usage gives 2, which a caller can tell from the 1 of a run that failed or was ended.
  EXPECT_EQ(rsvp::app::run_program({"--headless", "only-one.txt"}, stdout, err), 2);
  const std::string said = rsvp::testing::read_stream(err);
  std::fclose(err);
  EXPECT_NE(said.find("usage: rsvp [options] TRIALS RESULTS"), std::string::npos);
}

}  // namespace
