// A session's lines against the list the server assigned it: the example
// session's own lines are a run of its list, and an assigned list that
// differs from the one the lines were run on in a letter, a trial type or its
// lines is found, with the trial where it differs.
#include "study/assigned_list.h"

#include <gtest/gtest.h>

#include <string>

#include "support/example_run.h"

namespace {

using rsvp::study::against_list;
using rsvp::testing::example_list;
using rsvp::testing::example_results;

// The example list with its line `n` (from 1) replaced by `line`.
std::string with_line(int n, const std::string& line) {
  std::string list = example_list();
  std::size_t begin = 0;
  for (int i = 1; i < n; ++i) {
    begin = list.find('\n', begin) + 1;
  }
  return list.replace(begin, list.find('\n', begin) - begin, line);
}

TEST(AssignedList, TheLinesAreARunOfTheirOwnListAndOfNoOther) {
  ASSERT_EQ(with_line(3, "2 r t D f D q j"), example_list()) << "line 3 is the first trial's";
  struct Case {
    const char* what;
    std::string list;
    std::string lines;
    std::string found;  // a part of the reason; empty: no reason
  };
  const Case cases[] = {
      {"its own list", example_list(), example_results(), ""},
      {"a letter of the first practice trial", with_line(3, "2 z t D f D q j"), example_results(),
       "the trial of block -2 line index 0 (result line 12) shows <rtDfDqj> where the assigned "
       "list has <ztDfDqj>"},
      {"the first practice trial's type", with_line(3, "3 r t D f D q j"), example_results(),
       "the trial of block -2 line index 0 (result line 12) is of another trial type than the "
       "assigned list's"},
      {"an empty list", "", example_results(), "is not a line of the assigned list"},
      {"lines that are no run", example_list(), "no result line\n", "the lines are no run: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reason = against_list(c.list, c.lines);
    if (c.found.empty()) {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(c.found), std::string::npos) << reason;
    }
  }
}

}  // namespace
