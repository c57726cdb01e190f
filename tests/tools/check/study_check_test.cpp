// rsvp check STUDY.toml: a study file checked as rsvp serve checks it at
// start, every problem of it and of the files it names told at once, with
// the status a script can test.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/check/check.h"

namespace {

using rsvp::testing::run_tool;
using rsvp::testing::RunFixture;

const std::string texts_dir = RSVP_SOURCE_DIR "/tests/experiment/texts/";
const std::string head = "name = \"S\"\ntoken = \"0123456789abcdef\"\n";

// A folder with a sound trial list beside the study file, and a broken one.
void write_lists(const RunFixture& f) {
  std::ifstream example(RSVP_SOURCE_DIR "/examples/trials.txt");
  f.write("trials.txt", std::string(std::istreambuf_iterator<char>(example), {}));
  f.write("broken.txt", "this is no trial list\n");
  f.write("bad-texts.toml", "language = \"de\"\nwelcome = \"Hallo\"\n");
}

TEST(StudyCheck, TellsEveryProblemOfAStudyFileAndOfTheFilesItNames) {
  RunFixture f;
  write_lists(f);
  const struct {
    const char* what;
    std::string study;
    std::vector<std::string> told;  // each in what is printed
  } rows[] = {
      {"not TOML", head + "lists = [\n", {"(line "}},
      {"no token, an unknown key and a list that is not there",
       "name = \"S\"\nlists = [\"none.txt\"]\ncolour = \"red\"\n",
       {"error: the study " + f.path("s.toml") + ": no token", "unknown key colour",
        "cannot read the trial list " + f.path("none.txt")}},
      {"a trial list with faults",
       head + "lists = [\"broken.txt\"]\n",
       {"the trial list " + f.path("broken.txt") + ":1:"}},
      {"a texts file with problems, each under it",
       head + "lists = [\"trials.txt\"]\n[texts]\nfiles = \"bad-texts.toml\"\n",
       {"the texts file bad-texts.toml has problems",
        "\n  " + f.path("bad-texts.toml") + ":2: welcome must end with a line feed",
        "\n  " + f.path("bad-texts.toml") + ":1: page is missing"}},
      {"a texts file under another language",
       head + "lists = [\"trials.txt\"]\n[texts]\nfiles = { cs = \"" + texts_dir + "de.toml\" }\n",
       {"listed as cs but its language is de"}},
      {"a web folder that is not there",
       head + "lists = [\"trials.txt\"]\n[server]\nweb = \"no-web\"\n",
       {"[server] web: the browser edition's folder " + f.path("no-web")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    f.write("s.toml", row.study);
    const auto r = run_tool(rsvp::tools::check_main, {f.path("s.toml")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const std::string& told : row.told) {
      EXPECT_NE(r.out.find(told), std::string::npos) << told << "\nin:\n" << r.out;
    }
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_NE(last.find(" problem"), std::string::npos) << "the count last: " << r.out;
  }
}

TEST(StudyCheck, ASoundStudyPassesAndAnUnreadableOneIsStatusTwo) {
  RunFixture f;
  write_lists(f);
  f.write("s.toml", head + "lists = [\"trials.txt\"]\n[texts]\nfiles = { de = \"" + texts_dir +
                        "de.toml\", cs = \"" + texts_dir + "cs.toml\" }\n");
  const auto sound = run_tool(rsvp::tools::check_main, {f.path("s.toml")});
  EXPECT_EQ(sound.status, 0) << sound.out;
  EXPECT_EQ(sound.out, "0 problems; the study \"S\": 1 trial list, 2 texts files\n");
  const auto example = run_tool(rsvp::tools::check_main, {RSVP_SOURCE_DIR "/examples/study.toml"});
  EXPECT_EQ(example.status, 0) << example.out;
  const auto none = run_tool(rsvp::tools::check_main, {f.path("none.toml")});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("cannot read the study " + f.path("none.toml")), std::string::npos)
      << none.err;
}

TEST(StudyCheck, SaysItAllAsJson) {
  RunFixture f;
  write_lists(f);
  f.write("s.toml",
          "name = \"S\"\nlists = [\"trials.txt\"]\n[texts]\nfiles = \"bad-texts.toml\"\n");
  const auto r = run_tool(rsvp::tools::check_main, {"--json", f.path("s.toml")});
  EXPECT_EQ(r.status, 1);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["errors"], 2);
  ASSERT_EQ(j["findings"].size(), 2u) << r.out;
  EXPECT_TRUE(j["name"].is_null());
  EXPECT_NE(j["findings"][0]["message"].get<std::string>().find("no token"), std::string::npos);
  EXPECT_TRUE(j["findings"][0]["under"].empty());
  EXPECT_GE(j["findings"][1]["under"].size(), 2u) << "the texts file's own problems";
}

}  // namespace
