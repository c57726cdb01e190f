// rsvp check: every kind of fault, each made in the example list by one edit,
// gives exactly its finding at its line and its exit status; the untouched
// list gives none; every list that stops a run has an error.
#include "tools/check/check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "experiment/trial_list.h"
#include "study/list_check.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"

namespace {

using rsvp::testing::RunFixture;
using Lines = std::vector<std::string>;

const std::string example = rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/trials.txt");

using Checked = rsvp::testing::ToolRun;

Checked check(const std::vector<std::string>& args) {
  return rsvp::testing::run_tool(rsvp::tools::check_main, args);
}

// Checks `list` written as trials.txt in `f`, with `options` before the name.
Checked check_text(RunFixture& f, const std::string& list, std::vector<std::string> options) {
  f.write("trials.txt", list);
  options.push_back(f.path("trials.txt"));
  return check(options);
}

std::string join(const Lines& lines) {
  std::string text;
  for (const std::string& l : lines) {
    text += l + "\n";
  }
  return text;
}

// Where slot `p` (0..6) of a trial line stands: the code, then one letter every two characters.
std::size_t slot(int p) {
  return 2 + 2 * static_cast<std::size_t>(p);
}

// The number (from 1) of the first line from line `from` on with code `code`.
int line_with_code(const Lines& lines, char code, int from = 33) {
  for (std::size_t i = static_cast<std::size_t>(from - 1); i < lines.size(); ++i) {
    if (lines[i][0] == code) {
      return static_cast<int>(i + 1);
    }
  }
  ADD_FAILURE() << "no line with code " << code;
  return from;
}

struct Broken {
  std::string text;
  int line;
};

// One edit of the example list for each kind of finding.
using Edit = Broken (*)(Lines);

Broken short_list(Lines l) {
  l.resize(150);
  return {join(l), 151};
}
Broken too_few_tokens(Lines l) {
  l[39].resize(slot(2));  // the code and two letters
  return {join(l), 40};
}
Broken bad_code(Lines l) {
  l[39][0] = 'x';
  return {join(l), 40};
}
Broken split_line(Lines l) {
  l[39].resize(120, ' ');
  return {join(l), 40};
}
Broken nul_byte(Lines l) {
  l[39] += '\0';
  return {join(l), 40};
}
Broken demonstration_as_trial(Lines l) {
  l[39].erase(0, 2);
  return {join(l), 40};
}
Broken trial_as_demonstration(Lines l) {
  l[0] = "4 " + l[0];
  return {join(l), 1};
}
Broken target_count(Lines l) {
  const int n = line_with_code(l, '4');
  char& middle = l[n - 1][slot(3)];
  middle = static_cast<char>(middle - 'A' + 'a');
  return {join(l), n};
}
Broken demonstration_target_count(Lines l) {
  for (char& c : l[16]) {  // the first demonstration of practice block 2, all distractors
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return {join(l), 17};
}
Broken target_outside_slots(Lines l) {
  const int n = line_with_code(l, '1');
  std::swap(l[n - 1][slot(4)], l[n - 1][slot(5)]);
  return {join(l), n};
}
// An F trial is scored on its first three letters when the stream opens with
// a target, else on its last three: a target moved out of that triple.
Broken f_target_outside_slots(Lines l, bool opens_with_a_target) {
  auto opens_with_capital = [&](int n) {
    return std::isupper(static_cast<unsigned char>(l[n - 1][slot(0)])) != 0;
  };
  int n = line_with_code(l, '6');
  while (opens_with_capital(n) != opens_with_a_target) {
    n = line_with_code(l, '6', n + 1);
  }
  const int edge = opens_with_a_target ? 2 : 4;  // the triple's last or first slot
  std::swap(l[n - 1][slot(edge)], l[n - 1][slot(3)]);
  return {join(l), n};
}
Broken f_first_triple(Lines l) {
  return f_target_outside_slots(std::move(l), true);
}
Broken f_last_triple(Lines l) {
  return f_target_outside_slots(std::move(l), false);
}
Broken no_repetition(Lines l) {
  const int n = line_with_code(l, '5');
  std::string& line = l[n - 1];
  for (const char c : std::string("BCDFGHJKLMNPQRSTVWXZ")) {
    if (line.find(c) == std::string::npos &&
        line.find(static_cast<char>(c - 'A' + 'a')) == std::string::npos) {
      line[slot(4)] = c;
      break;
    }
  }
  return {join(l), n};
}
Broken repetition(Lines l) {
  const int n = line_with_code(l, '4');
  l[n - 1][slot(4)] = l[n - 1][slot(2)];
  return {join(l), n};
}
Broken not_a_letter(Lines l) {
  const int n = line_with_code(l, '1');
  l[n - 1][slot(2)] = '7';  // a red target still, where the scoring reads one
  return {join(l), n};
}
Broken vowel(Lines l) {
  const int n = line_with_code(l, '1');
  l[n - 1][slot(0)] = 'e';
  return {join(l), n};
}
Broken extra_tokens(Lines l) {
  l[39] += " q";  // an eighth letter
  return {join(l), 40};
}
Broken long_token(Lines l) {
  l[39].insert(slot(6) + 1, "x");  // the seventh letter's token now has two characters
  return {join(l), 40};
}
Broken repeated_stream(Lines l) {
  const int first = line_with_code(l, '4');
  const int second = line_with_code(l, '4', first + 1);
  l[second - 1] = l[first - 1];
  return {join(l), second};
}
Broken never_read(Lines l) {
  l.push_back(l[40]);
  return {join(l), 161};
}
Broken byte_order_mark(Lines l) {
  return {"\xEF\xBB\xBF" + join(l), 1};
}
Broken mixed_line_ends(Lines l) {
  l[39] += '\r';
  return {join(l), 40};
}
Broken block_mix(Lines l) {
  // Code 7 acts as 1, so only the block's mix of codes changes.
  l[line_with_code(l, '1', 65) - 1][0] = '7';
  return {join(l), 65};
}
// The odd block is the first: the reference is the earliest of the three
// that share the most common mix, not the first block nor the last of them.
Broken block_mix_in_the_first_block(Lines l) {
  l[line_with_code(l, '1', 33) - 1][0] = '7';
  return {join(l), 33};
}

struct Case {
  const char* kind;
  Edit edit;
  bool error;
  const char* message = nullptr;  // the finding's whole message, where a row checks it
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.kind;
}

class BrokenList : public ::testing::TestWithParam<Case> {};

TEST_P(BrokenList, GivesExactlyItsFindingAtItsLine) {
  const Case& c = GetParam();
  const Broken broken = c.edit(rsvp::testing::split_lines(example));
  RunFixture f;
  const Checked plain = check_text(f, broken.text, {"--json"});
  ASSERT_EQ(plain.status, c.error ? 1 : 0) << plain.out << plain.err;
  const nlohmann::json report = nlohmann::json::parse(plain.out);
  ASSERT_EQ(report["findings"].size(), 1u) << report["findings"].dump(1);
  const nlohmann::json& finding = report["findings"][0];
  EXPECT_EQ(finding["kind"], c.kind) << finding.dump();
  EXPECT_EQ(finding["line"], broken.line) << finding.dump();
  EXPECT_EQ(finding["severity"], c.error ? "error" : "warning");
  EXPECT_EQ(report[c.error ? "errors" : "warnings"], 1);
  if (c.message != nullptr) {
    EXPECT_EQ(finding["message"].get<std::string>(), c.message);
  }
  EXPECT_EQ(check_text(f, broken.text, {"--strict"}).status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, BrokenList,
    ::testing::Values(
        Case{"short-list", short_list, true}, Case{"too-few-tokens", too_few_tokens, true},
        Case{"bad-code", bad_code, true}, Case{"split-line", split_line, true},
        Case{"nul-byte", nul_byte, true},
        Case{"demonstration-line-as-trial", demonstration_as_trial, true},
        Case{"trial-line-as-demonstration", trial_as_demonstration, true},
        Case{"target-count", target_count, false},
        Case{"target-count", demonstration_target_count, false},
        Case{"target-outside-slots", target_outside_slots, false},
        Case{"target-outside-slots", f_first_triple, false},
        Case{"target-outside-slots", f_last_triple, false},
        Case{"no-repetition", no_repetition, false}, Case{"repetition", repetition, false},
        Case{"extra-tokens", extra_tokens, false}, Case{"long-token", long_token, false},
        Case{"not-a-letter", not_a_letter, false}, Case{"vowel", vowel, false},
        Case{"repeated-stream", repeated_stream, false}, Case{"never-read", never_read, false},
        Case{"byte-order-mark", byte_order_mark, false},
        Case{"mixed-line-ends", mixed_line_ends, false},
        Case{"block-mix", block_mix, false,
             "the mix of codes of main block 2 differs from main block 1's: code 1 5 times "
             "against 6, code 7 1 times against 0"},
        Case{"block-mix", block_mix_in_the_first_block, false,
             "the mix of codes of main block 1 differs from main block 2's: code 1 5 times "
             "against 6, code 7 1 times against 0"}),
    [](const auto& info) {
      std::string name = std::string(info.param.kind) + "_" + std::to_string(info.index);
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(Check, TheExampleListHasNoFindingAndATableOfItsBlocks) {
  RunFixture f;
  const Checked c = check_text(f, example, {"--strict"});
  EXPECT_EQ(c.status, 0) << c.out;
  const Lines out = rsvp::testing::split_lines(c.out);
  ASSERT_GE(out.size(), 10u) << c.out;
  EXPECT_EQ(out[0], "0 errors, 0 warnings");
  // Blocks -2 .. 3 with their lines and trials, then the example's design.
  EXPECT_EQ(out[4].rfind("practice block 1  1-16         14   1   3   2   1   3   2   2", 0), 0u)
      << c.out;
  EXPECT_EQ(out[9].rfind("main block 4      129-160      32   1   6   4   2   8   6   4", 0), 0u)
      << c.out;
}

TEST(Check, FindingsReadLikeACompilersAndTheSummaryCountsThem) {
  Lines l = rsvp::testing::split_lines(example);
  l[39][0] = 'x';
  l[44][0] = 'y';
  l[5] += '\r';
  RunFixture f;
  const Checked c = check_text(f, join(l), {});
  EXPECT_EQ(c.status, 1);
  const std::string name = f.path("trials.txt");
  const Lines out = rsvp::testing::split_lines(c.out);
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[0].rfind(name + ":6: warning: this line ends in CR LF, line 1 in LF", 0), 0u)
      << out[0];
  EXPECT_EQ(out[1], name +
                        ":40: error: the trial-type code 'x' is not 0 to 9: the run stops with "
                        "\"Bad trial-type identifier code. Program dies.\" when this trial "
                        "comes up");
  EXPECT_EQ(out[2].rfind(name + ":45: error: the trial-type code 'y'", 0), 0u) << out[2];
  EXPECT_EQ(out[3], "2 errors, 1 warning");
  const Checked strict = check({"--strict", name});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(rsvp::testing::split_lines(strict.out)[3],
            "2 errors, 1 warning (--strict: warnings count as errors)");
}

TEST(Check, AListThatCannotBeReadGivesStatusTwo) {
  RunFixture f;
  const Checked missing = check({f.path("missing.txt")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "rsvp: cannot read the trial list " + f.path("missing.txt") +
                             ": No such file or directory\n");
  const Checked directory = check({f.path("")});
  EXPECT_EQ(directory.status, 2);
  EXPECT_NE(directory.err.find(": Is a directory\n"), std::string::npos) << directory.err;
  EXPECT_EQ(check({}).status, 2);
  EXPECT_EQ(check({"--no-such-option", f.path("x")}).status, 2);
}

// Every list that stops a run has an error: random edits of the example list,
// each run headless with RETURN for every key; a run that stops had an error
// reported, and a list without errors runs to its end.
TEST(Check, EveryListThatStopsARunHasAnError) {
  std::mt19937 rng(12);
  const std::string inserts("  \n\n\t0x7Qq\r\0", 12);
  int stopped = 0;
  for (int i = 0; i < 60; ++i) {
    RunFixture f;  // a directory of its own: no earlier result file to keep
    std::string list = example;
    for (unsigned edits = 1 + rng() % 3; edits > 0; --edits) {
      const std::size_t at = rng() % list.size();
      switch (rng() % 3) {
        case 0:
          list.erase(at, 1 + rng() % 20);
          break;
        case 1:
          list.insert(at, 1, inserts[rng() % inserts.size()]);
          break;
        default:
          list[at] = inserts[rng() % inserts.size()];
      }
    }
    const int run = f.run(list, std::string(400, '\r'), 86400);
    const Checked c = check_text(f, list, {"--json"});
    const nlohmann::json report = nlohmann::json::parse(c.out);
    SCOPED_TRACE(i);
    if (run != 0) {
      ++stopped;
      EXPECT_EQ(c.status, 1) << f.transcript().substr(f.transcript().size() - 200);
      EXPECT_GT(report["errors"], 0);
    }
  }
  EXPECT_GT(stopped, 10);
}

// The kinds and lines of the findings in a --json report, in order.
std::vector<std::pair<std::string, int>> findings_of(const Checked& c) {
  std::vector<std::pair<std::string, int>> found;
  const nlohmann::json report = nlohmann::json::parse(c.out);
  for (const nlohmann::json& f : report["findings"]) {
    found.emplace_back(f["kind"].get<std::string>(), f["line"].get<int>());
  }
  return found;
}

// A run stops reading at the line it cannot use, or at the end of the block
// whose bad code stops it; the checker reads no further, so that nothing it
// reports lies where a run never comes.
TEST(Check, ReadsNoFurtherThanARunReads) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> edits;  // line number, its new text
    std::vector<std::pair<std::string, int>> findings;
  } cases[] = {
      {"too few tokens on line 40, a bad code on line 100",
       {{40, "1 b c"}, {100, "x b c D f G h k"}},
       {{"too-few-tokens", 40}}},
      {"a bad code on line 40, too few tokens in the next block",
       {{40, "x b c D f G h k"}, {70, "1 b c"}},
       {{"bad-code", 40}}},
      {"a bad code in the last block: the run reads all of it",
       {{140, "x b c D f G h k"}, {161, "1 b c D f G h k"}},
       {{"bad-code", 140}, {"never-read", 161}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lines l = rsvp::testing::split_lines(example);
    for (const auto& [line, text] : c.edits) {
      l.resize(std::max<std::size_t>(l.size(), static_cast<std::size_t>(line)));
      l[static_cast<std::size_t>(line - 1)] = text;
    }
    RunFixture f;
    const Checked checked = check_text(f, join(l), {"--json"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(findings_of(checked), c.findings) << checked.out;
  }
}

// A list whose lines end in CR alone is one line of many 99-character pieces
// to a run, which takes each piece as a line; the checker reads it so too, and
// says where the run stops: at a bad code in practice block 1, not at a
// missing demonstration.
TEST(Check, AgreesWithTheRunOnAListWhoseLinesEndInCrAlone) {
  std::string cr_only = example;
  std::replace(cr_only.begin(), cr_only.end(), '\n', '\r');
  RunFixture f;
  EXPECT_EQ(f.run(cr_only, std::string(400, '\r'), 86400), 1);
  EXPECT_NE(f.diagnostics().find(": bad trial-type identifier code "), std::string::npos)
      << f.diagnostics();
  const Checked checked = check_text(f, cr_only, {"--json"});
  EXPECT_EQ(checked.status, 1);
  const nlohmann::json report = nlohmann::json::parse(checked.out);
  int bad_codes = 0;
  for (const nlohmann::json& finding : report["findings"]) {
    EXPECT_NE(finding["kind"], "short-list") << finding.dump();
    EXPECT_EQ(finding["line"], 1) << finding.dump();  // every piece is of line 1
    bad_codes += finding["kind"] == "bad-code" ? 1 : 0;
  }
  EXPECT_GT(bad_codes, 0) << checked.out;
  EXPECT_EQ(report["findings"][0]["kind"], "split-line");
  // Read as far as the end of practice block 1, its 16 lines, and no further.
  EXPECT_EQ(report["blocks"][0]["trials"], 14);
  EXPECT_EQ(report["blocks"][1]["last_line"], 0);
}

// A list of NUL bytes stops a run at its first read, whatever its size: the
// checker says the same of 1 KB and of 10 MB, and has read only that first
// read of 99 bytes.
TEST(Check, StopsReadingAFileOfNulBytesAtItsFirstRead) {
  RunFixture f;
  std::string reports[2];
  const std::size_t sizes[] = {1024, 10 << 20};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(sizes[i]);
    f.write("zeros.txt", std::string(sizes[i], '\0'));
    std::FILE* file = std::fopen(f.path("zeros.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    const auto report = rsvp::study::check_list(file, "zeros.txt");
    EXPECT_EQ(std::ftell(file), rsvp::experiment::line_buffer_size - 1);
    std::fclose(file);
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->findings.size(), 1u);
    EXPECT_EQ(report->findings[0].kind, "nul-byte");
    EXPECT_EQ(report->findings[0].line, 1);
    reports[i] = check({f.path("zeros.txt")}).out;
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_NE(reports[0].find("zeros.txt:1: error: a NUL byte at column 1"), std::string::npos)
      << reports[0];
}

// A pipe that never ends (as /dev/zero): the checker reads at most what a run
// could and closes it; the writer then finds no reader long before its 64 MB
// are written. A checker that read on would never end this test.
TEST(Check, AnEndlessPipeIsReadOnlyAsFarAsARunReads) {
  RunFixture f;
  const std::string fifo = f.path("endless");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  constexpr std::size_t offered = 64 << 20;
  std::size_t written = 0;
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const std::string zeros(1 << 16, '\0');
    for (ssize_t n = 0; fd >= 0 && written < offered; written += static_cast<std::size_t>(n)) {
      n = ::write(fd, zeros.data(), zeros.size());
      if (n < 0) {
        break;  // EPIPE: the checker has closed its end
      }
    }
    ::close(fd);
  });
  const Checked checked = check({fifo});
  writer.join();
  std::signal(SIGPIPE, old_handler);
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find(":1: error: a NUL byte at column 1"), std::string::npos)
      << checked.out;
  EXPECT_LT(written, offered);
}

}  // namespace
