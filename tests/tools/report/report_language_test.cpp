// rsvp report groups by language where the sessions' texts differ:
// group_by_language.csv holds, for each language, the rows group.csv has for
// that language's sessions alone; sessions of one language add no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hand_derived_run.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/report/report.h"

namespace {

using rsvp::testing::RunFixture;
using rsvp::testing::split_lines;

const std::string texts_dir = RSVP_SOURCE_DIR "/tests/experiment/texts/";

// The report of `results` into `out`.
void report(const std::vector<std::string>& results, const std::string& out) {
  std::vector<std::string> args = results;
  args.insert(args.end(), {"-o", out});
  const auto r = rsvp::testing::run_tool(rsvp::tools::report::report_main, args);
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST(ReportLanguages, EachLanguagesGroupRowsAreThoseOfItsSessionsAlone) {
  RunFixture en, de, cs, out;
  ASSERT_EQ(en.run(rsvp::testing::small_list(), rsvp::testing::small_keys(), 1), 0);
  ASSERT_EQ(de.run(rsvp::testing::small_list(), rsvp::testing::small_keys(), 2,
                   {"--texts", texts_dir + "de.toml"}),
            0);
  ASSERT_EQ(cs.run(rsvp::testing::small_list(), rsvp::testing::small_keys(), 3,
                   {"--texts", texts_dir + "cs.toml"}),
            0);
  const std::vector<std::string> all = {en.path("results.txt"), de.path("results.txt"),
                                        cs.path("results.txt")};
  report(all, out.path("all"));
  ASSERT_TRUE(out.exists("all/group_by_language.csv"));
  const auto by_language = split_lines(out.read("all/group_by_language.csv"));
  for (const auto& [fixture, language] :
       std::vector<std::pair<RunFixture*, std::string>>{{&en, "en"}, {&de, "de"}, {&cs, "cs"}}) {
    SCOPED_TRACE(language);
    report({fixture->path("results.txt")}, out.path(language));
    EXPECT_FALSE(out.exists(language + "/group_by_language.csv")) << "one language: no file";
    const auto alone = split_lines(out.read(language + "/group.csv"));
    std::vector<std::string> expected = {"language," + alone.at(0)};
    for (std::size_t i = 1; i < alone.size(); ++i) {
      expected.push_back(language + "," + alone[i]);
    }
    std::vector<std::string> got = {by_language.at(0)};
    for (const std::string& line : by_language) {
      if (line.starts_with(language + ",")) {
        got.push_back(line);
      }
    }
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
