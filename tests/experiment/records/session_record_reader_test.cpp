// The record's reader, strictly: how deep a text nests is counted before it
// is parsed (brackets inside strings, escaped quotes among them, are text),
// a top-level key the record does not have or of another type is refused,
// and "collection" is the export's, never a participant's. A page's layout
// changes are read with the types the page gives them.
#include <gtest/gtest.h>

#include "experiment/records/session_record_reader.h"

namespace rsvp::experiment {
namespace {

std::string nested_in_options(int depth) {
  return R"({"format":1,"options":{"a":)" + std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']') + "}}";
}

TEST(SessionRecordReader, TakesOnlyWhatTheProgramWritesAndCountsDepthBeforeParsing) {
  struct Case {
    const char* what;
    std::string text;
    bool read, collected;  // by parse_session_record, by read_collected_record
    const char* reason;    // part of the refusal
  };
  const std::string ending = R"("ending":{"kind":"complete","result_lines":0})";
  const Case cases[] = {
      {"a record", "{\"format\":1," + ending + "}", true, true, ""},
      {"brackets in a string", R"({"format":1,"host":{"name":"[[[[[[[[[[[["},)" + ending + "}",
       true, true, ""},
      {"an escaped quote before brackets",
       R"({"format":1,"host":{"name":"\"[[[[[[[[[[[[\\"},)" + ending + "}", true, true, ""},
      {"an export's record", "{\"format\":1," + ending + R"(,"collection":{"study":"s"}})", true,
       false, "no key of a session record"},
      {"a Wayland run's clock and its flags",
       R"({"format":1,"clock":{"frame_clock":"wayland-presentation","frame_clock_flags":)"
       R"({"vsync":true,"frames":3}},)" +
           ending + "}",
       true, true, ""},
      {"a run's texts file",
       R"({"format":1,"texts":{"path":"/l/de.toml","language":"de","sha256":"ab"},)" + ending + "}",
       true, true, ""},
      {"a run's trials affected",
       R"({"format":1,"timing":{"misses":1,"trials_affected":[{"block":-2,"trial":3,)"
       R"("frames_missed":1,"focus_lost":false}]},)" +
           ending + "}",
       true, true, ""},
      {"a page's layout changes and a hidden trial",
       R"({"format":1,"layout_changes":[{"what":"resize","utc":"2027-01-04T15:00:00Z",)"
       R"("where":"in block -2, trial 4","css_width":533,"css_height":400,)"
       R"("device_pixel_ratio":1.5,"fullscreen":false,"scale":1}],)"
       R"("timing":{"trials_affected":[{"block":-2,"trial":4,"frames_missed":0,)"
       R"("focus_lost":true,"hidden":true}]},)" +
           ending + "}",
       true, true, ""},
      {"a layout change's ratio a text",
       R"({"format":1,"layout_changes":[{"what":"resize","device_pixel_ratio":"1.5"}]})", false,
       false, "\"layout_changes\" is not"},
      {"a layout change's full screen a number",
       R"({"format":1,"layout_changes":[{"what":"fullscreen","fullscreen":1}]})", false, false,
       "\"layout_changes\" is not"},
      {"a layout change's width fractional",
       R"({"format":1,"layout_changes":[{"what":"resize","css_width":533.5}]})", false, false,
       "\"layout_changes\" is not"},
      {"an unknown key in a layout change",
       R"({"format":1,"layout_changes":[{"what":"resize","zoom":2}]})", false, false,
       "\"layout_changes\" is not"},
      {"layout changes an object", R"({"format":1,"layout_changes":{"what":"resize"}})", false,
       false, "\"layout_changes\" is not"},
      {"an unknown key in the texts", R"({"format":1,"texts":{"path":"p","more":1}})", false, false,
       "texts"},
      {"nested 9 deep", nested_in_options(8), false, false, "nested deeper"},
      {"nested 50,000 deep", nested_in_options(50000), false, false, "nested deeper"},
      {"an unknown key", "{\"format\":1," + ending + R"(,"extra":1})", false, false,
       "\"extra\" is no key"},
      {"a path that is a number", R"({"format":1,"trial_list":{"path":7}})", false, false,
       "\"trial_list\" is not"},
      {"an unknown key in the ending", R"({"format":1,"ending":{"kind":"x","more":1}})", false,
       false, "\"ending\" is not"},
      {"a negative count", R"({"format":1,"ending":{"kind":"x","result_lines":-1}})", false, false,
       "\"ending\" is not"},
      {"no ending", R"({"format":1})", true, false, "no ending"},
      {"another format", "{\"format\":2," + ending + "}", true, false, "format"},
      {"an array", "[1]", false, false, "not a JSON object"},
      {"not JSON", "{\"format\":", false, false, "parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = parse_session_record(c.text);
    const auto collected = read_collected_record(c.text);
    EXPECT_EQ(static_cast<bool>(read), c.read) << read.reason();
    EXPECT_EQ(static_cast<bool>(collected), c.collected) << collected.reason();
    if (!c.collected) {
      EXPECT_NE(collected.reason().find(c.reason), std::string::npos) << collected.reason();
    }
  }
}

}  // namespace
}  // namespace rsvp::experiment
