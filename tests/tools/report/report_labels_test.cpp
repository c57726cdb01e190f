// The participant and session labels of result files: the file-name rule and
// the --participants mapping, the refusals that say how to map, and what the
// mapping and the records give the BIDS dataset beside the labels.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/report/bids_labels.h"
#include "tools/report/report.h"
#include "tools/simulate/simulate.h"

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

namespace {

// The mapping's other columns reach participants.tsv (the first result
// file's value for each participant), each session's start from its record
// reaches sub-*_sessions.tsv and _scans.tsv, and --author the dataset's
// description.
TEST(Labels, TheMappingsOtherColumnsAndEachSessionsStartReachTheBidsDataset) {
  RunFixture f;
  const auto sim = rsvp::testing::run_tool(
      rsvp::tools::simulate_main,
      {RSVP_SOURCE_DIR "/examples/trials.txt", "--observer", "threshold=80", "--sessions", "3",
       "--seed", "2", "--results", f.path("sim"), "-o", f.path("sim.csv")});
  ASSERT_EQ(sim.status, 0) << sim.err;
  f.write("map.tsv",
          "result_file\tgroup\tparticipant\tsession\tage\n"
          "sim/session-000001.txt\tcontrol\tA\t1\t31\n"
          "sim/session-000002.txt\tcontrol\tA\t2\t31\n"
          "sim/session-000003.txt\t\tB\t\t\n");
  const auto r = rsvp::testing::run_tool(
      rsvp::tools::report::report_main,
      {f.path("sim"), "-o", f.path("out"), "--bids", "--participants", f.path("map.tsv"),
       "--author", "A. Researcher", "--author", "B. Researcher"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(f.read("out/bids/participants.tsv"),
            "participant_id\tgroup\tage\nsub-A\tcontrol\t31\nsub-B\tn/a\tn/a\n");
  const auto started = [&](int n) {
    return nlohmann::json::parse(
               f.read("sim/session-00000" + std::to_string(n) + ".txt.session.json"))
        .at("started_utc")
        .get<std::string>();
  };
  EXPECT_EQ(f.read("out/bids/sub-A/sub-A_sessions.tsv"),
            "session_id\tacq_time\nses-1\t" + started(1) + "\nses-2\t" + started(2) + "\n");
  EXPECT_EQ(f.read("out/bids/sub-A/ses-2/sub-A_ses-2_scans.tsv"),
            "filename\tacq_time\nbeh/sub-A_ses-2_task-rsvp_beh.tsv\t" + started(2) + "\n");
  EXPECT_EQ(f.read("out/bids/sub-B/sub-B_scans.tsv"),
            "filename\tacq_time\nbeh/sub-B_task-rsvp_beh.tsv\t" + started(3) + "\n");
  EXPECT_FALSE(std::filesystem::exists(f.path("out/bids/sub-B/sub-B_sessions.tsv")));
  const auto description = nlohmann::json::parse(f.read("out/bids/dataset_description.json"));
  EXPECT_EQ(description.at("Authors"),
            (std::vector<std::string>{"A. Researcher", "B. Researcher"}));
  const auto sidecar = nlohmann::json::parse(f.read("out/bids/participants.json"));
  EXPECT_TRUE(sidecar.contains("group") && sidecar.contains("age"));
}

}  // namespace
