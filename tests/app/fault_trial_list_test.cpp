// Trial lists that cannot be opened or that hold anything but a good list:
// each run ends with a clear message or runs as the reading rules give, never
// crashes, and keeps exactly the lines of the blocks it completed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/program.h"
#include "support/fault_process.h"
#include "support/run_fixture.h"
#include "support/soak_check.h"

namespace {

using rsvp::testing::RunFixture;
using namespace std::string_literals;

std::string example(const std::string& name) {
  return rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/" + name);
}

const std::string list = example("trials.txt");
const std::string answers = example("answers.keys");
constexpr long long example_time_of_day = 86400;

// The first `n` lines of `text`, each with its line end.
std::string first_lines(const std::string& text, int n) {
  std::size_t end = 0;
  for (int i = 0; i < n; ++i) {
    end = text.find('\n', end) + 1;
  }
  return text.substr(0, end);
}

// The result file of the complete example run.
const std::string& complete_results() {
  static const std::string results = [] {
    RunFixture f;
    EXPECT_EQ(f.run(list, answers, example_time_of_day), 0) << f.diagnostics();
    return f.results();
  }();
  return results;
}

TEST(TrialListOpen, MissingOrADirectoryFailsToOpenAndLeavesTheResultFileAlone) {
  for (const bool directory : {false, true}) {
    RunFixture f;
    f.write("results.txt", "an earlier participant\n");
    f.write("keys.txt", "x");
    if (directory) {
      ::mkdir(f.path("trials.txt").c_str(), 0755);
    }
    std::FILE* out = std::tmpfile();
    const int status = rsvp::app::run_program(
        {"--headless", "--keys", f.path("keys.txt"), f.path("trials.txt"), f.path("results.txt")},
        out, stderr);
    const std::string said = rsvp::testing::read_stream(out);
    std::fclose(out);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, f.path("trials.txt") + ":  (In)File Open Error.\n");
    EXPECT_EQ(f.read("results.txt"), "an earlier participant\n");
    EXPECT_FALSE(f.exists("results.txt.bak"));
  }
}

TEST(TrialListOpen, UnreadableFailsToOpen) {
  RunFixture f;
  ::chmod(f.path("").c_str(), 0755);
  f.write("trials.txt", list);
  f.write("keys.txt", answers);
  ::chmod(f.path("trials.txt").c_str(), 0);
  const auto run = rsvp::testing::run_rsvp_child(
      {"--headless", "--keys", f.path("keys.txt"), f.path("trials.txt"), f.path("results.txt")},
      {true, -1});
  ASSERT_TRUE(run.started) << run.out;
  if (run.status == 0) {
    GTEST_SKIP() << "this user can read a file of mode 000; no unreadable case to test";
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find(f.path("trials.txt") + ":  (In)File Open Error.\n"), std::string::npos)
      << run.out;
  EXPECT_FALSE(f.exists("results.txt"));
}

struct ListCase {
  const char* name;
  std::string trials;
  int lines_kept;       // of the complete run's result file
  std::string message;  // in the transcript; "" for a complete run
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

class BadTrialList : public ::testing::TestWithParam<ListCase> {};

TEST_P(BadTrialList, EndsWithItsMessageAndKeepsTheCompletedBlocks) {
  const ListCase& c = GetParam();
  RunFixture f;
  const int status = f.run(c.trials, answers, example_time_of_day);
  EXPECT_EQ(status, c.message.empty() ? 0 : 1) << f.diagnostics();
  EXPECT_EQ(f.results(), first_lines(complete_results(), c.lines_kept));
  std::string message = c.message;
  if (const std::size_t at = message.find("NAME"); at != std::string::npos) {
    message.replace(at, 4, f.path("trials.txt"));
  }
  EXPECT_NE(f.transcript().find(message), std::string::npos) << message;
}

std::string ended(int line, const char* kind) {
  return "rsvp: NAME, line " + std::to_string(line) + ": the trial list ended where a " + kind +
         " line was expected.\n";
}

// Ending in the middle of every block: a block reads all its lines before its
// first trial, so it runs none of them; the blocks before keep their lines.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadTrialList,
    ::testing::Values(
        ListCase{"empty", "", 0, ended(1, "demonstration")},
        ListCase{"in_the_first_demonstrations", first_lines(list, 1), 0, ended(2, "demonstration")},
        ListCase{"in_block_1", first_lines(list, 9), 0, ended(10, "trial")},
        ListCase{"in_the_second_demonstrations", first_lines(list, 17), 15,
                 ended(18, "demonstration")},
        ListCase{"in_block_2", first_lines(list, 25), 15, ended(26, "trial")},
        ListCase{"in_block_3", first_lines(list, 50), 30, ended(51, "trial")},
        ListCase{"in_block_4", first_lines(list, 80), 63, ended(81, "trial")},
        ListCase{"in_block_5", first_lines(list, 110), 96, ended(111, "trial")},
        ListCase{"in_block_6", first_lines(list, 150), 129, ended(151, "trial")},
        ListCase{"in_the_last_line", first_lines(list, 159) + "2 a b", 129,
                 "rsvp: NAME, line 160: a trial line needs 8 tokens, this one has 3.\n"},
        ListCase{"without_its_last_line_end", list.substr(0, list.size() - 1), 162, ""},
        // One token of several megabytes: its first 99 characters are one
        // line with one token.
        ListCase{"one_line_of_megabytes", std::string(6 << 20, 'x') + "\n", 0,
                 "rsvp: NAME, line 1: a demonstration line needs 7 tokens, this one has 1.\n"},
        // NUL ends a line's tokens; bytes 128-255 are letters (targets) like any other.
        ListCase{"nul_bytes", "b c\0 D f g h k\n"s + list, 0,
                 "rsvp: NAME, line 1: a demonstration line needs 7 tokens, this one has 2.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A single line of several megabytes made of 99-character pieces, each a
// whole trial line: the run reads its 160 lines from the one line.
TEST(TrialListLongLine, IsReadInPiecesOfNinetyNineCharacters) {
  std::string piece = "1 p t K r M n s";
  piece.resize(99, ' ');
  std::string trials;
  for (int i = 0; i < (5 << 20) / 99; ++i) {
    trials += piece;
  }
  RunFixture f;
  const int status = f.run(trials + "\n", answers, example_time_of_day);
  EXPECT_EQ(rsvp::testing::result_file_problem(f.results(), status), "");
  ASSERT_EQ(status, 0) << f.transcript().substr(f.transcript().size() - 300);
  const auto lines = f.result_lines();
  ASSERT_EQ(lines.size(), 162u);
  EXPECT_NE(lines[0].find(" C 2 <p t K r M n s> "), std::string::npos) << lines[0];
}

// Bytes 128-255 in the streams are kept as read and written to the result
// file as they are; random binary lists end clearly or run by the rules.
TEST(TrialListBinary, HighBytesAreLettersAndRandomBytesNeverBreakTheRun) {
  std::string high = list;
  for (std::size_t i = 0; i < high.size(); ++i) {
    if (high[i] >= 'a' && high[i] <= 'z' && i % 3 == 0) {
      high[i] = static_cast<char>(0x80 + (i % 128));
    }
  }
  RunFixture f;
  EXPECT_EQ(f.run(high, answers, example_time_of_day), 0) << f.diagnostics();
  EXPECT_EQ(f.result_lines().size(), 162u);
  EXPECT_NE(f.results().find_first_of("\x80\x90\xa0\xb0\xc0\xd0\xe0\xf0\xff"), std::string::npos);

  std::mt19937 rng(5);
  for (int run = 0; run < 20; ++run) {
    std::string bytes(1000 + run * 500, '\0');
    for (char& b : bytes) {
      const unsigned r = rng();
      b = static_cast<char>(r % 4 == 0 ? ' ' : r % 7 == 0 ? '\n' : (r >> 8) & 0xFF);
    }
    const int status = f.run(bytes, answers, example_time_of_day);
    SCOPED_TRACE(run);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(rsvp::testing::result_file_problem(f.results(), status), "");
    EXPECT_NE(f.transcript().find("rsvp: " + f.path("trials.txt") + ", line "), std::string::npos);
  }
}

}  // namespace
