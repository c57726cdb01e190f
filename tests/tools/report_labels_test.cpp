// The participant and session labels of result files: the file-name rule and
// the --participants mapping, and the refusals that say how to map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "tools/report/bids_labels.h"

namespace {

using rsvp::testing::RunFixture;
using rsvp::tools::report::BidsLabel;
using rsvp::tools::report::label_from_file_name;
using rsvp::tools::report::label_result_files;

TEST(Labels, FromTheFileName) {
  const struct {
    const char* path;
    BidsLabel label;
  } cases[] = {
      {"study/p01.txt", {"p01", ""}},
      {"P 07-b.txt", {"P07b", ""}},
      {"a/sub-03_ses-2_task-rsvp.txt", {"03", "2"}},
      {"sub-AB.txt", {"AB", ""}},
      {"xsub-1.txt", {"xsub1", ""}},  // not an entity: "sub-" inside a word
      {"caf\xc3\xa9.txt", {"caf", ""}},
      {"results", {"results", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(label_from_file_name(c.path), c.label);
  }
}

TEST(Labels, FromAMappingByPathOrNameAndRefusedWhenTheyCollide) {
  RunFixture f;
  const std::string d = f.path("");
  const std::string mapping =
      "participant\tresult_file\tsession\n"  // the columns in any order
      "sub-p1\tstudy/a.txt\tses-1\r\n"       // CR LF and the prefixes accepted
      "p1\t" +
      d +
      "other/a.txt\t2\n"
      "p2\tb.txt\tn/a\n";
  const auto mapped = label_result_files({d + "study/a.txt", d + "other/a.txt", d + "x/b.txt"},
                                         d + "map.tsv", mapping, true);
  EXPECT_EQ(mapped.refusal, "");
  EXPECT_EQ(mapped.labels, (std::vector<BidsLabel>{{"p1", "1"}, {"p1", "2"}, {"p2", ""}}));

  const std::string how =
      "; give each result file its participant and session in --participants FILE.tsv "
      "(tab-separated columns result_file, participant, session)";
  const auto collide = label_result_files({"a/p01.txt", "b/p01.txt"}, "", "", true);
  EXPECT_EQ(collide.refusal, "--bids: a/p01.txt and b/p01.txt would both be sub-p01" + how);
  // Without a dataset to write, the same labels are one participant's sessions.
  EXPECT_EQ(label_result_files({"a/p01.txt", "b/p01.txt"}, "", "", false).labels,
            (std::vector<BidsLabel>{{"p01", ""}, {"p01", ""}}));
  EXPECT_EQ(label_result_files({"s/sub-1_ses-1.txt", "t/sub-1_ses-1.txt"}, "", "", true).refusal,
            "--bids: s/sub-1_ses-1.txt and t/sub-1_ses-1.txt would both be sub-1 ses-1" + how);
  EXPECT_EQ(label_result_files({"-.txt"}, "", "", true).refusal,
            "--bids: the name of -.txt gives no participant label" + how);
  const struct {
    std::string text;
    std::string refusal;
  } bad[] = {
      {"file\tparticipant\n",
       "m.tsv:1: the first line must name the tab-separated columns "
       "result_file, participant and (optionally) session"},
      {"result_file\tparticipant\na.txt\tp_1\n",
       "m.tsv:2: a row needs a result file, a participant label and an optional session label, "
       "each label of letters and digits only"},
      {"result_file\tparticipant\nz.txt\tp1\n", "--participants m.tsv has no row for a.txt"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(label_result_files({"a.txt"}, "m.tsv", c.text, false).refusal, c.refusal);
  }
}

}  // namespace
