#include "experiment/trial_list.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/run_files.h"
#include "experiment/run_abort.h"

namespace rsvp::experiment {
namespace {

using experiment::RunAborted;
using namespace std::string_literals;  // "..."s keeps embedded NULs

using app::File;

// A binary temporary file holding exactly `bytes`, positioned at its start.
File file_with(const std::string& bytes) {
  File file(std::tmpfile());
  EXPECT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  return file;
}

struct TrialLine {
  char code;
  std::string letters;
};

TrialLine read_trial(TrialListReader& reader) {
  TrialLine line{};
  char letter[7];
  reader.read_trial_line(line.code, letter);
  line.letters.assign(letter, 7);
  return line;
}

std::string read_demo(TrialListReader& reader) {
  char letter[7];
  reader.read_demo_line(letter);
  return std::string(letter, 7);
}

// The message of the abort that `read` ends with, or "" if it returns.
template <typename Read>
std::string abort_message(Read read) {
  try {
    read();
  } catch (const RunAborted& abort) {
    EXPECT_EQ(abort.where(), RunAborted::Where::console);
    return abort.what();
  }
  return "";
}

TEST(TrialList, TrialLineTokensGiveCodeAndLetters) {
  const struct {
    const char* text;
    char code;
    const char* letters;
  } cases[] = {
      {"1 k m B t R x p\n", '1', "kmBtRxp"},      {"1\tk  m\t \tB t\t\tR x   p\n", '1', "kmBtRxp"},
      {"  \t 1 k m B t R x p\n", '1', "kmBtRxp"}, {"1 k m B t R x p q r s\n", '1', "kmBtRxp"},
      {"1 k m B t R x p", '1', "kmBtRxp"},        {"1 k m B t R x p\r\n", '1', "kmBtRxp"},
      {"47 Bz kk m t R x p\n", '4', "BkmtRxp"},   {"1 \r b c d e f g\n", '1', "\rbcdefg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    File file = file_with(c.text);
    TrialListReader reader(file.get(), "trials.txt");
    const TrialLine line = read_trial(reader);
    EXPECT_EQ(line.code, c.code);
    EXPECT_EQ(line.letters, c.letters);
  }
}

TEST(TrialList, DemonstrationLineStartingWithACode) {
  File file = file_with("3 k m B t R x p\nd f G h J k l\n");
  TrialListReader reader(file.get(), "trials.txt");
  EXPECT_EQ(read_demo(reader), "3kmBtRx");
  EXPECT_EQ(read_demo(reader), "dfGhJkl");
}

TEST(TrialList, ByteOrderMarkAtTheVeryStartIsSkippedAndNowhereElse) {
  const struct {
    std::string text;
    const char* first;   // the first line's letters
    const char* second;  // the second line's letters
  } cases[] = {
      {"\xEF\xBB\xBF"
       "d f G h J k l\nq r S t u v w\n",
       "dfGhJkl", "qrStuvw"},
      {"\xEF\xBB\xBF"
       "d f G h J k l\r\n\xEF\xBB\xBF"
       "q r S t u v w\n",
       "dfGhJkl", "\xEFrStuvw"},
      // Only the whole mark is skipped; the bytes of a part of it are letters.
      {"\xEF\xBB"
       "d f G h J k l\nq r S t u v w\n",
       "\xEF"
       "fGhJkl",
       "qrStuvw"},
      {"\xEF f G h J k l\nq r S t u v w\n",
       "\xEF"
       "fGhJkl",
       "qrStuvw"},
      {"\xEF\xBB\xBF\r\nq r S t u v w\n", nullptr, "qrStuvw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    File file = file_with(c.text);
    TrialListReader reader(file.get(), "trials.txt");
    if (c.first == nullptr) {  // the mark alone on the first line: an empty line
      EXPECT_NE(abort_message([&] { read_demo(reader); }).find("line 1: a demonstration line"),
                std::string::npos);
    } else {
      EXPECT_EQ(read_demo(reader), c.first);
    }
    EXPECT_EQ(read_demo(reader), c.second);
  }
}

TEST(TrialList, LinesAreReadInSequenceWithCrLfEnds) {
  File file = file_with("d f G h J k l\r\n1 a b c d e f g\r\n2 h i j k l m n\n");
  TrialListReader reader(file.get(), "trials.txt");
  EXPECT_EQ(read_demo(reader), "dfGhJkl");
  EXPECT_EQ(read_trial(reader).code, '1');
  const TrialLine last = read_trial(reader);
  EXPECT_EQ(last.code, '2');
  EXPECT_EQ(last.letters, "hijklmn");
}

// "1 k m B t R x p" padded with blanks to `length` characters.
std::string padded_line(std::size_t length) {
  std::string line = "1 k m B t R x p";
  line.resize(length, ' ');
  return line;
}

TEST(TrialList, LineOfNinetyEightCharactersIsReadWhole) {
  for (const char* end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    File file = file_with(padded_line(98) + end + "2 a b c d e f g\n");
    TrialListReader reader(file.get(), "trials.txt");
    EXPECT_EQ(read_trial(reader).code, '1');
    EXPECT_EQ(read_trial(reader).code, '2');
  }
}

TEST(TrialList, LongerLineIsSplitAfterNinetyNineCharacters) {
  File file = file_with(padded_line(99) + "3 a b c d e f g\n" + "2 h i\n");
  TrialListReader reader(file.get(), "trials.txt");
  EXPECT_EQ(read_trial(reader).letters, "kmBtRxp");
  const TrialLine remainder = read_trial(reader);
  EXPECT_EQ(remainder.code, '3');
  EXPECT_EQ(remainder.letters, "abcdefg");
  // The remainder kept line 1, so the next physical line is line 2.
  EXPECT_EQ(abort_message([&] { read_trial(reader); }),
            "rsvp: trials.txt, line 2: a trial line needs 8 tokens, this one has 3.\n");
}

TEST(TrialList, SplitOffNewlineIsAnEmptyLineOfTheSameNumber) {
  File file = file_with("d f G h J k l\n" + padded_line(99) + "\n");
  TrialListReader reader(file.get(), "trials.txt");
  read_demo(reader);
  read_trial(reader);
  EXPECT_EQ(abort_message([&] { read_trial(reader); }),
            "rsvp: trials.txt, line 2: a trial line needs 8 tokens, this one has 0.\n");
}

TEST(TrialList, NulEndsTheTokensButNotTheLine) {
  File file = file_with("1 k m B t R x p\0 junk\n2 a b c d e f g\n1 k m B\0t R x p\n"s);
  TrialListReader reader(file.get(), "trials.txt");
  EXPECT_EQ(read_trial(reader).letters, "kmBtRxp");
  EXPECT_EQ(read_trial(reader).code, '2');
  EXPECT_EQ(abort_message([&] { read_trial(reader); }),
            "rsvp: trials.txt, line 3: a trial line needs 8 tokens, this one has 4.\n");
}

TEST(TrialList, ShortLinesEndTheRun) {
  const struct {
    const char* text;
    bool demo;
    const char* message;
  } cases[] = {
      {"1 k m\n", false,
       "rsvp: trials.txt, line 1: a trial line needs 8 tokens, this one has 3.\n"},
      {"1 k m B t R x\r\n", false,
       "rsvp: trials.txt, line 1: a trial line needs 8 tokens, this one has 7.\n"},
      {"\n", false, "rsvp: trials.txt, line 1: a trial line needs 8 tokens, this one has 0.\n"},
      {" \t \n", false, "rsvp: trials.txt, line 1: a trial line needs 8 tokens, this one has 0.\n"},
      {"k m\n", true,
       "rsvp: trials.txt, line 1: a demonstration line needs 7 tokens, this one has 2.\n"},
      {"k m B t R x \r\n", true,
       "rsvp: trials.txt, line 1: a demonstration line needs 7 tokens, this one has 6.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    File file = file_with(c.text);
    TrialListReader reader(file.get(), "trials.txt");
    EXPECT_EQ(abort_message([&] { c.demo ? (void)read_demo(reader) : (void)read_trial(reader); }),
              c.message);
  }
}

TEST(TrialList, EndOfFileEndsTheRun) {
  const struct {
    std::string text;
    int good_lines;
    bool demo;
    const char* message;
  } cases[] = {
      {"", 0, false,
       "rsvp: trials.txt, line 1: the trial list ended where a trial line was expected.\n"},
      {"", 0, true,
       "rsvp: trials.txt, line 1: the trial list ended where a demonstration line was "
       "expected.\n"},
      {"1 a b c d e f g\n2 a b c d e f g\n", 2, false,
       "rsvp: trials.txt, line 3: the trial list ended where a trial line was expected.\n"},
      {"1 a b c d e f g\r\n2 a b c d e f g", 2, false,
       "rsvp: trials.txt, line 3: the trial list ended where a trial line was expected.\n"},
      {"1 a b c d e f g\n2 a b c d e f g\n", 2, true,
       "rsvp: trials.txt, line 3: the trial list ended where a demonstration line was "
       "expected.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    File file = file_with(c.text);
    TrialListReader reader(file.get(), "trials.txt");
    for (int i = 0; i < c.good_lines; ++i) {
      read_trial(reader);
    }
    EXPECT_EQ(abort_message([&] { c.demo ? (void)read_demo(reader) : (void)read_trial(reader); }),
              c.message);
  }
}

TEST(TrialList, ReadErrorCountsAsTheEndOfTheFile) {
  // A stream open only for writing fails every read: a pipe's writing end.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  File file(::fdopen(ends[1], "w"));
  ASSERT_NE(file, nullptr);
  TrialListReader reader(file.get(), "list.txt");
  EXPECT_EQ(abort_message([&] { read_trial(reader); }),
            "rsvp: list.txt, line 1: the trial list ended where a trial line was expected.\n");
}

// The reads that the checker sees are the run's: 99 characters at most, the
// rest of a long line as a read of its own on the same line, CR LF as LF.
TEST(TrialList, EachReadSaysWhereItBeganAndHowItEnded) {
  const std::string long_line(120, 'k');
  File file = file_with("a b\r\n" + long_line + "\nc");
  TrialListReader reader(file.get(), "trials.txt");
  const struct {
    int line_number;
    std::string text;
    bool continued;
    bool crlf;
  } want[] = {{1, "a b\n", false, true},
              {2, long_line.substr(0, 99), false, false},
              {2, long_line.substr(99) + "\n", true, false},
              {3, "c", false, false}};
  for (const auto& w : want) {
    ListRead r;
    ASSERT_TRUE(reader.read(r));
    EXPECT_EQ(r.line_number, w.line_number);
    EXPECT_EQ(r.text, w.text);
    EXPECT_EQ(r.continued, w.continued) << w.line_number;
    EXPECT_EQ(r.crlf, w.crlf) << w.line_number;
  }
  ListRead end;
  EXPECT_FALSE(reader.read(end));
  EXPECT_FALSE(reader.read_error());
}

}  // namespace
}  // namespace rsvp::experiment
