// What the server makes of the records it is sent, on SQLite and on a real
// PostgreSQL server, through the HTTP API and a real export: a session is
// complete only when its lines are a whole run that its final record counts
// (a record that disagrees is stored and flagged), a record is the format's
// or refused (a 50,000-deep one among them, and the export still runs), the
// final record is never replaced, and what the export writes as the list and
// the paths is the server's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "serve/each_store.h"
#include "serve/serve_fixture.h"
#include "support/text.h"
#include "support/tool_run.h"
#include "tools/export/export.h"
#include "tools/serve/serve.h"

namespace rsvp::testing {
namespace {

using Json = nlohmann::ordered_json;

class StoreRecords : public OnEachStore {};

// The native record with its ending made `kind` after `lines` lines, and
// `change` applied.
std::string record_with(const std::string& kind, long long lines, const std::string& detail = "",
                        const std::function<void(Json&)>& change = {}) {
  Json r = Json::parse(native_session().record);
  r["ending"]["kind"] = kind;
  r["ending"]["result_lines"] = lines;
  if (!detail.empty()) {
    r["ending"]["detail"] = detail;
  }
  if (change) {
    change(r);
  }
  return r.dump();
}

std::string nested(int depth) {
  return R"({"format":1,"ending":{"kind":"complete","result_lines":3},"x":)" +
         std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']') + "}";
}

struct SessionCase {
  const char* what;
  long long lines;
  std::vector<std::pair<std::string, int>> records;  // each sent in turn, with its status
  std::string state;                                 // in export.csv
  bool flagged;
};

TEST_P(StoreRecords, TheVerdictOnEachSessionIsTheServersFromItsLines) {
  const auto foreign_paths = [](Json& r) {
    r["trial_list"]["path"] = "/etc/passwd";
    r["options"]["timing_log"] = "/etc/shadow";
  };
  const std::vector<SessionCase> cases = {
      {"a whole run and its record", 162, {{native_session().record, 201}}, "complete", false},
      {"complete after 3 lines", 3, {{record_with("complete", 3), 201}}, "ended", true},
      {"lines and no record", 9, {}, "running", false},
      {"another record after the final one",
       9,
       {{record_with("experimenter_abort", 9, "@"), 201},
        {record_with("experimenter_abort", 9, "00"), 409}},
       "ended",
       false},
      {"a record nested 50,000 deep", 3, {{nested(50000), 400}}, "running", false},
      {"a record naming the lab's files",
       162,
       {{record_with("complete", 162, "", foreign_paths), 201}},
       "complete",
       false},
  };
  const NativeSession& native = native_session();
  std::vector<Link> links;
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.what);
    links.push_back(f_->open());
    for (long long n = 1; n <= c.lines; ++n) {
      ASSERT_EQ(
          f_->post_line(links.back(), n, native.lines[static_cast<std::size_t>(n - 1)])->status,
          201);
    }
    for (const auto& [record, status] : c.records) {
      const auto r = f_->put_record(links.back(), record);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, status) << r->body;
    }
  }
  ASSERT_EQ(f_->export_to("out"), 0);
  const auto index = split_lines(f_->read("out/export.csv"));
  ASSERT_EQ(index.size(), cases.size() + 1);
  EXPECT_EQ(index[0], "file,session,participant,list,state,lines,flag,trials_affected");
  study::Counts expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto fields = csv_fields(index[i + 1]);
    ASSERT_EQ(fields.size(), 8u) << index[i + 1];
    EXPECT_EQ(fields[4], cases[i].state);
    EXPECT_EQ(fields[5], std::to_string(cases[i].lines));
    EXPECT_EQ(fields[6].empty(), !cases[i].flagged) << fields[6];
    const Json r = Json::parse(f_->read("out/" + fields[0] + ".session.json"));
    EXPECT_EQ(r["trial_list"]["path"], RSVP_SOURCE_DIR "/examples/trials.txt");
    EXPECT_EQ(r["collection"]["flag"].is_string(), cases[i].flagged);
    if (cases[i].records.empty()) {
      EXPECT_EQ(r["ending"]["kind"], "running") << "a session with no record is no complete one";
    }
    (cases[i].state == "complete"  ? expected.complete
     : cases[i].state == "running" ? expected.running
                                   : expected.ended) += 1;
  }
  const Json paths = Json::parse(f_->read("out/session-0006.txt.session.json"));
  EXPECT_TRUE(paths["options"]["timing_log"].is_null());
  EXPECT_EQ(paths["trial_list"]["sha256"], Json::parse(native.record)["trial_list"]["sha256"]);
  const Json kept = Json::parse(f_->read("out/session-0004.txt.session.json"));
  EXPECT_EQ(kept["ending"]["detail"], "@") << "the final record is the first one";
  const study::Counts c = f_->store().counts("Test study");
  EXPECT_EQ(c.complete, expected.complete);
  EXPECT_EQ(c.ended, expected.ended);
  EXPECT_EQ(c.running, expected.running);
}

TEST_P(StoreRecords, AParticipantCodeOf64CharactersIsTakenAndOneOf65Refused) {
  const std::pair<std::size_t, int> cases[] = {{1, 201}, {64, 201}, {65, 400}, {300, 400}};
  for (const auto& [length, status] : cases) {
    SCOPED_TRACE(length);
    const auto r = f_->post_open(R"({"study":"a-study-token-for-tests","participant":")" +
                                 std::string(length, 'p') + "\"}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status) << r->body;
  }
  EXPECT_EQ(f_->store().sessions("Test study").size(), 2u);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A study of two lists, the second the first with one trial's letters
// changed: sessions 1 and 2 are given one each, and both send the native
// run of the first.
struct TwoLists {
  std::string folder = temporary_directory();
  std::string study() const {
    return "name = \"Test study\"\ntoken = \"" + std::string("a-study-token-for-tests") +
           "\"\nlist_folder = \"" + folder +
           "\"\nlists = [\"trials.txt\", \"other.txt\"]\n[limits]\n"
           "requests_per_minute_per_address = 1000000\n";
  }
  TwoLists() {
    const std::string list = read_file(RSVP_SOURCE_DIR "/examples/trials.txt");
    write_file(folder + "/trials.txt", list);
    std::string other = list;
    const std::string trial = "3 N g J q d k c\n";  // block -2's line index 3
    other.replace(other.find(trial), trial.size(), "3 N g J q d k m\n");
    write_file(folder + "/other.txt", other);
  }
  ~TwoLists() { std::filesystem::remove_all(folder); }
};

TEST_P(StoreRecords, ASessionIsCompleteOnlyWhenItsLinesAreARunOfTheListItWasAssigned) {
  const TwoLists lists;
  ServeFixture f(GetParam(), lists.study());
  ASSERT_TRUE(f.problem().empty()) << f.problem();
  struct Case {
    const char* what;
    const char* list;
    const char* state;
    const char* flag;  // a part of the flag; empty for none
  };
  const Case cases[] = {
      {"the run of its own list", "trials.txt", "complete", ""},
      {"a whole run of another list", "other.txt", "ended",
       "not a run of the session's assigned list: the trial of block -2 line index 3"},
  };
  const NativeSession& native = native_session();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Link link = f.open();
    for (std::size_t n = 0; n < native.lines.size(); ++n) {
      ASSERT_EQ(f.post_line(link, static_cast<long long>(n + 1), native.lines[n])->status, 201);
    }
    const auto r = f.put_record(link, native.record);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 201) << r->body;
  }
  ASSERT_EQ(f.export_to("out"), 0);
  const auto index = split_lines(f.read("out/export.csv"));
  ASSERT_EQ(index.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto fields = csv_fields(index[i + 1]);
    ASSERT_EQ(fields.size(), 8u) << index[i + 1];
    EXPECT_EQ(fields[3], cases[i].list);
    EXPECT_EQ(fields[4], cases[i].state);
    EXPECT_EQ(fields[5], std::to_string(native.lines.size()));
    EXPECT_NE(fields[6].find(cases[i].flag), std::string::npos) << fields[6];
    EXPECT_EQ(fields[6].empty(), std::string(cases[i].flag).empty()) << fields[6];
  }
  const study::Counts counts = f.store().counts("Test study");
  EXPECT_EQ(counts.complete, 1);
  EXPECT_EQ(counts.ended, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreRecords, ::testing::Values("sqlite", "postgres"));

TEST(StoreFiles, TheServerAndTheExportRefuseADatabaseTheyShouldNotOpen) {
  ServeFixture f("sqlite");
  const Link link = f.open();
  ASSERT_EQ(f.post_line(link, 1, native_session().lines[0])->status, 201);
  std::filesystem::create_symlink(f.db(), f.dir() + "/link.sqlite3");
  struct Case {
    const char* what;
    ToolMain main;
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {"serving a link",
       tools::serve_main,
       {f.study_file(), "--listen", "127.0.0.1:0", "--db", f.dir() + "/link.sqlite3"},
       "symbolic link"},
      {"exporting a link",
       tools::export_main,
       {f.study_file(), "-o", f.dir() + "/a", "--db", f.dir() + "/link.sqlite3"},
       "symbolic link"},
      {"exporting a database misspelt",
       tools::export_main,
       {f.study_file(), "-o", f.dir() + "/b", "--db", f.dir() + "/tow.sqlite3"},
       "no database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = run_tool(c.main, c.args);
    EXPECT_EQ(r.status, 1);
    // The refusal is one line, the last (serve may warn first that it found
    // no browser edition to serve).
    const auto err_lines = split_lines(r.err);
    ASSERT_FALSE(err_lines.empty());
    EXPECT_NE(err_lines.back().find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count_if(
                  err_lines.begin(), err_lines.end(),
                  [&](const std::string& l) { return l.find("database") != std::string::npos; }),
              1)
        << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(f.dir() + "/tow.sqlite3"));
  EXPECT_FALSE(std::filesystem::exists(f.dir() + "/b"));
}

TEST(StoreFiles, ADatabaseRemovedMidRunIsRefusedWith503AndNothingIsAcknowledged) {
  ServeFixture f("sqlite");
  const Link link = f.open();
  ASSERT_EQ(f.post_line(link, 1, native_session().lines[0])->status, 201);
  for (const char* end : {"", "-wal", "-shm"}) {
    std::filesystem::remove(f.db() + end);
  }
  for (long long n = 2; n <= 4; ++n) {
    const auto r = f.post_line(link, n, native_session().lines[static_cast<std::size_t>(n - 1)]);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503) << r->body;
  }
  EXPECT_EQ(f.post_open(R"({"study":"a-study-token-for-tests"})")->status, 503);
}

}  // namespace
}  // namespace rsvp::testing
