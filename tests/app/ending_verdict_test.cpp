// One verdict per run: the exit status, the session record's ending and the
// last line on standard error agree, also when a diagnostic output failed
// after every trial's line was written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fault_process.h"
#include "support/run_fixture.h"

namespace {

using rsvp::testing::RunFixture;

struct VerdictCase {
  const char* name;
  std::vector<std::string> options;  // "$FULL": a device on which every write fails
  int status;
  const char* kind;
  bool detail_is_last_line;  // the record's detail is the last line, without "rsvp: "
};

TEST(EndingVerdict, StatusRecordAndLastLineAgree) {
  const std::vector<VerdictCase> cases = {
      {"a complete run", {}, 0, "complete", false},
      {"a trace that fails", {"--trace", "$FULL"}, 1, "complete", true},
      {"a timing log that fails", {"--timing-log", "$FULL"}, 1, "complete", true},
      {"both fail", {"--trace", "$FULL", "--timing-log", "$FULL"}, 1, "complete", true},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.write("T", rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/trials.txt"));
    f.write("K", rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/answers.keys"));
    std::vector<std::string> args = {"--headless", "--keys", f.path("K"), "--time-of-day", "86400"};
    for (const std::string& o : c.options) {
      args.push_back(o == "$FULL" ? f.full_device() : o);
    }
    args.push_back(f.path("T"));
    args.push_back(f.path("R"));
    const rsvp::testing::ChildRun run = rsvp::testing::run_rsvp_child(args, {});
    EXPECT_EQ(run.status, c.status) << run.err;
    const auto ending = nlohmann::json::parse(f.read("R.session.json"))["ending"];
    EXPECT_EQ(ending["status"], c.status);
    EXPECT_EQ(ending["kind"], c.kind);
    EXPECT_EQ(ending["result_lines"], 162);
    const std::vector<std::string> lines = rsvp::testing::split_lines(run.err);
    if (c.detail_is_last_line) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ("rsvp: " + ending["detail"].get<std::string>(), lines.back());
    } else {
      EXPECT_TRUE(ending["detail"].is_null());
    }
  }
}

// A complete result file whose record's last write failed (it still says
// running): the report says so in words that fit, not "the record says its
// record still says running".
TEST(EndingVerdict, TheReportNamesACompleteFileWhoseRecordStillSaysRunning) {
  RunFixture f;
  f.write("T", rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/trials.txt"));
  f.write("K", rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/answers.keys"));
  const rsvp::testing::ChildRun run = rsvp::testing::run_rsvp_child(
      {"--headless", "--keys", f.path("K"), "--time-of-day", "86400", f.path("T"), f.path("R")},
      {});
  ASSERT_EQ(run.status, 0) << run.err;
  auto record = nlohmann::json::parse(f.read("R.session.json"));
  record["ending"] = {
      {"kind", "running"}, {"detail", nullptr}, {"status", nullptr}, {"result_lines", 161}};
  f.write("R.session.json", record.dump(2) + "\n");
  const rsvp::testing::ChildRun report =
      rsvp::testing::run_rsvp_child({"report", f.path("R"), "-o", f.path("out")}, {});
  EXPECT_NE(report.out.find("R: 156 trials, complete; its record still says running: its last "
                            "write failed\n"),
            std::string::npos)
      << report.out << report.err;
}

}  // namespace
