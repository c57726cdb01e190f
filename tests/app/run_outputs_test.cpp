// What a watcher of the run hears of its outputs (the page keeps and sends
// exactly this): each result line with the bytes the result file got, and
// each write of the session record as the record then is, in the order the
// files were written, so that every record told counts the lines told
// before it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "experiment/run_events.h"
#include "support/run_fixture.h"

namespace {

using Json = nlohmann::json;
using rsvp::testing::read_file;
using rsvp::testing::repeat;
using rsvp::testing::RunFixture;

// Each output told, in order: a result line, or a record's text.
struct Told {
  bool record;
  std::string text;
};

class Outputs final : public rsvp::experiment::RunEvents {
 public:
  void line_written(const std::string& line) override { told.push_back({false, line}); }
  void record_written(const std::string& text) override { told.push_back({true, text}); }
  std::vector<Told> told;
};

struct Case {
  const char* name;
  std::string trials;
  std::string keys;
  int status;
  int records;  // at the start, after each finished block, at the end
};

const std::string examples = RSVP_SOURCE_DIR "/examples/";

// Block -2 answered whole, then the key script ends at the key after it.
Case one_block() {
  const std::string list = "b c D f g h k\nx y Z w v t s\n" + repeat("1 p t K r M n s\n", 14);
  return {"one block, then the keys end", list, "\r\rAB\r\rAB\r\r\r" + repeat("KM\r\r", 14), 1, 3};
}

TEST(RunOutputs, EachLineAndRecordIsToldAsWrittenAndInTheOrderWritten) {
  const std::vector<Case> cases = {
      {"the example session, complete", read_file(examples + "trials.txt"),
       read_file(examples + "answers.keys"), 0, 8},
      one_block(),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    Outputs outputs;
    ASSERT_EQ(f.run(c.trials, c.keys, 1, {}, &outputs), c.status) << f.diagnostics();

    std::string lines;
    int lines_told = 0;
    int records = 0;
    std::string last_record;
    for (const Told& t : outputs.told) {
      if (!t.record) {
        lines += t.text;
        ++lines_told;
        EXPECT_EQ(t.text.find('\n'), t.text.size() - 1) << t.text;
        continue;
      }
      ++records;
      last_record = t.text;
      const Json r = Json::parse(t.text);
      EXPECT_EQ(r["ending"]["result_lines"], lines_told) << "record " << records;
    }
    EXPECT_EQ(lines, f.results());
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(last_record, f.read("results.txt.session.json"));
  }
}

}  // namespace
