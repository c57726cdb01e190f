// The record's reader, strictly: how deep a text nests is counted before it
// is parsed (brackets inside strings, escaped quotes among them, are text),
// a top-level key the record does not have or of another type is refused,
// and "collection" is the export's, never a participant's. A page's layout
// changes are read with the types the page gives them, and a trial affected
// always has its block and its position. What a record says is read once,
// for every tool: a native run's, a page's, a simulated batch's, and an
// older record that has little more than its ending.
#include <gtest/gtest.h>

#include <tuple>

#include "experiment/records/session_record_reader.h"

namespace rsvp::experiment {

void PrintTo(const AffectedTrial& t, std::ostream* os) {
  *os << "{block " << t.block << ", trial " << t.trial << ", frames_missed " << t.frames_missed
      << ", focus_lost " << t.focus_lost << ", hidden " << t.hidden << "}";
}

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
      {"a trial affected without its block",
       R"({"format":1,"timing":{"trials_affected":[{"trial":3,"frames_missed":1}]}})", false, false,
       "\"timing\" is not"},
      {"a trial affected at a position that is a text",
       R"({"format":1,"timing":{"trials_affected":[{"block":0,"trial":"3"}]}})", false, false,
       "\"timing\" is not"},
      {"a trial affected with a key of its own",
       R"({"format":1,"timing":{"trials_affected":[{"block":0,"trial":3,"late":1}]}})", false,
       false, "\"timing\" is not"},
      {"a trial affected whose focus lost is a number",
       R"({"format":1,"timing":{"trials_affected":[{"block":0,"trial":3,"focus_lost":1}]}})", false,
       false, "\"timing\" is not"},
      {"a trial affected whose frames missed are fractional",
       R"({"format":1,"timing":{"trials_affected":[{"block":0,"trial":3,"frames_missed":0.5}]}})",
       false, false, "\"timing\" is not"},
      {"an ending of no kind", R"({"format":1,"ending":{"kind":"","result_lines":0}})", true, false,
       "no ending"},
      {"an ending without its result lines", R"({"format":1,"ending":{"kind":"complete"}})", true,
       false, "no ending"},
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

// Each fact, so that a difference names its field.
void expect_same(const RecordedSession& got, const RecordedSession& want) {
  EXPECT_EQ(got.format, want.format);
  EXPECT_EQ(got.program_name, want.program_name);
  EXPECT_EQ(got.program_version, want.program_version);
  EXPECT_EQ(got.host_name, want.host_name);
  EXPECT_EQ(got.started_utc, want.started_utc);
  EXPECT_EQ(got.ended_utc, want.ended_utc);
  EXPECT_EQ(got.time_of_day, want.time_of_day);
  EXPECT_EQ(got.time_of_day_given, want.time_of_day_given);
  EXPECT_EQ(got.options.keys, want.options.keys);
  EXPECT_EQ(got.options.observer, want.options.observer);
  EXPECT_EQ(got.options.batch_seed, want.options.batch_seed);
  EXPECT_EQ(got.options.timing_log, want.options.timing_log);
  EXPECT_EQ(got.trial_list.path, want.trial_list.path);
  EXPECT_EQ(got.trial_list.sha256, want.trial_list.sha256);
  EXPECT_EQ(got.trial_list.bytes, want.trial_list.bytes);
  EXPECT_EQ(got.result_path, want.result_path);
  EXPECT_EQ(got.result_backup, want.result_backup);
  EXPECT_EQ(got.language, want.language);
  EXPECT_EQ(got.display.backend, want.display.backend);
  EXPECT_EQ(got.display.driver, want.display.driver);
  EXPECT_EQ(got.display.width_px, want.display.width_px);
  EXPECT_EQ(got.display.height_px, want.display.height_px);
  EXPECT_EQ(got.display.scale, want.display.scale);
  EXPECT_EQ(got.display.refresh_hz, want.display.refresh_hz);
  EXPECT_EQ(got.display.frame_locked, want.display.frame_locked);
  EXPECT_EQ(got.display.timer_resolution_us, want.display.timer_resolution_us);
  EXPECT_EQ(got.display.user_agent, want.display.user_agent);
  EXPECT_EQ(got.clock_source, want.clock_source);
  ASSERT_EQ(got.blocks.size(), want.blocks.size());
  for (std::size_t i = 0; i < got.blocks.size(); ++i) {
    const RecordedBlock& g = got.blocks[i];
    const RecordedBlock& w = want.blocks[i];
    EXPECT_EQ(std::tie(g.block, g.trials, g.lett2_time, g.lett3_time, g.c2, g.c3, g.r2, g.r3),
              std::tie(w.block, w.trials, w.lett2_time, w.lett3_time, w.c2, w.c3, w.r2, w.r3))
        << "block entry " << i;
  }
  EXPECT_EQ(got.focus_losses, want.focus_losses);
  EXPECT_EQ(got.tab_watched, want.tab_watched);
  EXPECT_EQ(got.timing.intervals, want.timing.intervals);
  EXPECT_EQ(got.timing.outside_bounds, want.timing.outside_bounds);
  EXPECT_EQ(got.timing.largest_overshoot_us, want.timing.largest_overshoot_us);
  EXPECT_EQ(got.timing.frames_missed, want.timing.frames_missed);
  EXPECT_EQ(got.timing.trials_affected, want.timing.trials_affected);
  EXPECT_EQ(got.ending.kind, want.ending.kind);
  EXPECT_EQ(got.ending.detail, want.ending.detail);
  EXPECT_EQ(got.ending.status, want.ending.status);
  EXPECT_EQ(got.ending.result_lines, want.ending.result_lines);
}

RecordedSession native_run() {
  RecordedSession r;
  r.format = 1;
  r.program_name = "rsvp";
  r.program_version = "1.4.0";
  r.host_name = "lab-3";
  r.started_utc = "2027-01-04T10:00:00Z";
  r.ended_utc = "2027-01-04T10:20:00Z";
  r.time_of_day = 86400;
  r.time_of_day_given = true;
  r.options = {.keys = "/data/answers.keys",
               .observer = "",
               .batch_seed = std::nullopt,
               .timing_log = "/data/p1.txt.timing.csv"};
  r.trial_list = {.path = "/data/trials.txt", .sha256 = "ab12", .bytes = 4242};
  r.result_path = "/data/p1.txt";
  r.result_backup = "/data/p1.txt.1";
  r.language = "de";
  r.display = {.backend = "x11",
               .driver = "x11",
               .width_px = 640,
               .height_px = 480,
               .scale = 2,
               .refresh_hz = 59.94,
               .frame_locked = true,
               .timer_resolution_us = std::nullopt,
               .user_agent = ""};
  r.clock_source = "steady";
  r.blocks = {{-2, 14, 100, 120, 9, 8, 10, 11}, {-1, 14, 90, 110, 10, 9, 12, 12}};
  r.focus_losses = 1;
  r.timing = {.intervals = 1234,
              .outside_bounds = 2,
              .largest_overshoot_us = 812.5,
              .frames_missed = 3,
              .trials_affected = std::vector<AffectedTrial>{
                  {.block = -2, .trial = 4, .frames_missed = 3, .focus_lost = false},
                  {.block = 1, .trial = 0, .frames_missed = 0, .focus_lost = true}}};
  r.ending = {.kind = "complete", .detail = "", .status = 0, .result_lines = 163};
  return r;
}

TEST(SessionRecordReader, SaysWhatTheRecordOfEachKindOfRunHolds) {
  struct Case {
    const char* what;
    std::string text;
    RecordedSession want;
  };
  const std::string native =
      R"({"format":1,"program":{"name":"rsvp","version":"1.4.0"},)"
      R"("command_line":["rsvp","trials.txt","p1.txt"],)"
      R"("options":{"keys":"/data/answers.keys","observer":null,)"
      R"("timing_log":"/data/p1.txt.timing.csv","marker":null},)"
      R"("host":{"name":"lab-3","os":"Debian","cpu":"x"},)"
      R"("started_utc":"2027-01-04T10:00:00Z","ended_utc":"2027-01-04T10:20:00Z",)"
      R"("time_of_day":86400,"time_of_day_given":true,)"
      R"("trial_list":{"path":"/data/trials.txt","bytes":4242,"sha256":"ab12"},)"
      R"("texts":{"path":"/data/de.toml","language":"de","sha256":"cd"},)"
      R"("result_file":{"path":"/data/p1.txt","backup":"/data/p1.txt.1"},)"
      R"("display":{"backend":"x11","driver":"x11","width":640,"height":480,"scale":2,)"
      R"("refresh_hz":59.94,"frame_locked":true,"priority":"normal","memory_locked":false},)"
      R"("clock":{"tick_seconds":0.0549,"source":"steady","frame_clock":"x11-present"},)"
      R"("blocks":[{"block":-2,"trials":14,"lett2_time":100,"lett3_time":120,)"
      R"("c2":9,"c3":8,"r2":10,"r3":11},{"block":-1,"trials":14,"lett2_time":90,)"
      R"("lett3_time":110,"c2":10,"c3":9,"r2":12,"r3":12}],)"
      R"("focus_changes":[{"focus":"lost","utc":"u","where":"w"},)"
      R"({"focus":"returned","utc":"u","where":"w"}],)"
      R"("timing":{"intervals":1234,"outside_bounds":2,"largest_overshoot_us":812.5,)"
      R"("frames_missed":3,"trials_affected":[{"block":-2,"trial":4,"frames_missed":3,)"
      R"("focus_lost":false},{"block":1,"trial":0,"frames_missed":0,"focus_lost":true}]},)"
      R"("ending":{"kind":"complete","detail":null,"status":0,"result_lines":163}})";

  RecordedSession page;
  page.format = 1;
  page.program_name = "rsvp";
  page.display = {.backend = "browser",
                  .driver = "",
                  .width_px = 640,
                  .height_px = 400,
                  .scale = 1,
                  .refresh_hz = 60.0,
                  .frame_locked = true,
                  .timer_resolution_us = 100.0,
                  .user_agent = "Mozilla/5.0 (X11; Linux x86_64)"};
  page.focus_losses = 0;
  page.tab_watched = true;
  page.timing = {.intervals = 50,
                 .outside_bounds = 0,
                 .largest_overshoot_us = 0.0,
                 .frames_missed = 0,
                 .trials_affected = std::vector<AffectedTrial>{
                     {.block = 0, .trial = 2, .frames_missed = 0, .hidden = true}}};
  page.ending = {
      .kind = "participant_abort", .detail = "the tab was closed", .status = 1, .result_lines = 40};

  RecordedSession batch;
  batch.format = 1;
  batch.time_of_day = 31337;
  batch.options = {.keys = "observer",
                   .observer = "threshold=80,slope=3,lapse=0.02,seed=7",
                   .batch_seed = 9,
                   .timing_log = ""};
  batch.timing = {.intervals = 0,
                  .outside_bounds = 0,
                  .largest_overshoot_us = 0.0,
                  .frames_missed = std::nullopt,
                  .trials_affected = std::vector<AffectedTrial>{}};
  batch.ending = {.kind = "running", .detail = "", .status = std::nullopt, .result_lines = 0};

  RecordedSession older;
  older.format = 1;
  older.ending = {.kind = "ended", .detail = "", .status = std::nullopt, .result_lines = 12};

  const Case cases[] = {
      {"a native run", native, native_run()},
      {"a page's run",
       R"({"format":1,"program":{"name":"rsvp","version":null},)"
       R"("display":{"backend":"browser","driver":null,"width":640,"height":400,"scale":1,)"
       R"("refresh_hz":60.0,"frame_locked":true,)"
       R"j("user_agent":"Mozilla/5.0 (X11; Linux x86_64)","timer_resolution_us":100},)j"
       R"("focus_changes":[],"layout_changes":[{"what":"hidden","utc":"u","where":"w",)"
       R"("css_width":640,"css_height":400,"device_pixel_ratio":1,"fullscreen":true,"scale":1}],)"
       R"("timing":{"intervals":50,"outside_bounds":0,"largest_overshoot_us":0.0,)"
       R"("frames_missed":0,"trials_affected":[{"block":0,"trial":2,"frames_missed":0,)"
       R"("focus_lost":false,"hidden":true}]},)"
       R"("ending":{"kind":"participant_abort","detail":"the tab was closed","status":1,)"
       R"("result_lines":40}})",
       page},
      {"a simulated batch's session, still running",
       R"({"format":1,"options":{"keys":"observer","batch_seed":9,)"
       R"("observer":"threshold=80,slope=3,lapse=0.02,seed=7","timing_log":null},)"
       R"("ended_utc":null,"time_of_day":31337,"time_of_day_given":false,)"
       R"("timing":{"intervals":0,"outside_bounds":0,"largest_overshoot_us":0.0,)"
       R"("frames_missed":null,"trials_affected":[]},)"
       R"("ending":{"kind":"running","detail":null,"status":null,"result_lines":0}})",
       batch},
      {"an older record: no timing list, no display",
       R"({"format":1,"ending":{"kind":"ended","detail":null,"status":null,"result_lines":12}})",
       older},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = read_recorded_session(c.text);
    ASSERT_TRUE(read) << read.reason();
    expect_same(*read, c.want);
    const auto collected = read_collected_record(c.text);
    ASSERT_TRUE(collected) << collected.reason();
    expect_same(*collected, c.want);
  }
}

}  // namespace
}  // namespace rsvp::experiment
