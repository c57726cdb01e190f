// rsvp make-texts and rsvp check --texts as a translator uses them: the file
// written is one the checker passes; the checker tells each problem as
// FILE:LINE: error: KEY ..., or as JSON, with its exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/check/check.h"
#include "tools/make_texts/make_texts.h"

namespace {

using rsvp::testing::run_tool;
using rsvp::testing::RunFixture;

const std::string texts_dir = RSVP_SOURCE_DIR "/tests/experiment/texts/";

TEST(TextsTools, MakeTextsWritesAFileTheCheckerPassesAndTheSameOnStandardOutput) {
  RunFixture f;
  const auto made = run_tool(rsvp::tools::make_texts_main, {"-o", f.path("en.toml")});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto shown = run_tool(rsvp::tools::make_texts_main, {});
  EXPECT_EQ(shown.out, f.read("en.toml"));
  const auto checked = run_tool(rsvp::tools::check_main, {"--texts", f.path("en.toml")});
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.out, "0 errors; language en, 15 texts\n");
}

TEST(TextsTools, CheckTellsEachProblemAtItsLineWithItsStatus) {
  RunFixture f;
  f.write("bad.toml",
          "language = \"de\"\nwelcome = \"Hallo\"\ncomplete = 1\n[page]\nstart = \"Los\"\n"
          "thanks = \"Danke\"\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out_has;
    std::string err_has;
  } cases[] = {
      {"German", {"--texts", texts_dir + "de.toml"}, 0, "0 errors; language de", ""},
      {"Czech", {"--texts", texts_dir + "cs.toml"}, 0, "0 errors; language cs", ""},
      {"broken",
       {"--texts", f.path("bad.toml")},
       1,
       f.path("bad.toml") + ":2: error: welcome must end with a line feed",
       ""},
      {"broken, its type",
       {"--texts", f.path("bad.toml")},
       1,
       f.path("bad.toml") + ":3: error: complete must be a string",
       ""},
      {"broken, a missing key",
       {"--texts", f.path("bad.toml")},
       1,
       f.path("bad.toml") + ":1: error: response_prompt is missing",
       ""},
      {"broken, a missing key of the page",
       {"--texts", f.path("bad.toml")},
       1,
       f.path("bad.toml") + ":4: error: page.withdraw is missing",
       ""},
      {"broken, an unknown key of the page",
       {"--texts", f.path("bad.toml")},
       1,
       f.path("bad.toml") + ":6: error: page.thanks is no key of [page]",
       ""},
      {"unreadable",
       {"--texts", f.path("none.toml")},
       2,
       "",
       "the texts file " + f.path("none.toml") + " cannot be read"},
      {"a list and texts at once", {"list.txt", "--texts", f.path("bad.toml")}, 2, "", "excludes"},
      {"neither", {}, 2, "", "rsvp check:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_tool(rsvp::tools::check_main, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
}

TEST(TextsTools, CheckSaysItAllAsJson) {
  RunFixture f;
  f.write("bad.toml", "language = \"de\"\nwelcome = \"Hallo\"\ncomplete = 1\n");
  const auto r = run_tool(rsvp::tools::check_main, {"--json", "--texts", f.path("bad.toml")});
  EXPECT_EQ(r.status, 1);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["errors"], j["findings"].size());
  EXPECT_TRUE(j["language"].is_null());
  bool told = false;
  for (const auto& finding : j["findings"]) {
    told = told || (finding["key"] == "complete" && finding["line"] == 3 &&
                    finding["message"] == "must be a string");
  }
  EXPECT_TRUE(told) << r.out;
}

}  // namespace
