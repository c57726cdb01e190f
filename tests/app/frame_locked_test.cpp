// Whole headless frame-locked runs on the simulated display: at each rate a
// lab uses, every interval is shown for its frames, every onset falls on a
// frame's start, nothing is missed and the result file is that of a
// free-running run; a stall is reported as a miss; an unusable frame clock is
// refused before any file is touched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "experiment/records/timing_log_reader.h"
#include "support/run_fixture.h"
#include "support/text.h"

namespace {

using rsvp::testing::read_file;
using rsvp::testing::RunFixture;
using rsvp::testing::split_lines;

// max(1, round(n x 1192/1193182 s x hz)), in whole numbers: n x 1192 x hz
// against 1193182, rounded half up.
int frames_of(long long n, long long hz) {
  const long long num = n * 1192 * hz;
  const long long frames = (2 * num + 1193182) / (2 * 1193182);
  return n <= 0 || frames < 1 ? 1 : static_cast<int>(frames);
}

struct FrameRow {
  std::string phase;
  int nominal_ticks, frames_nominal, frames_shown, late_frames;
  long long onset_msc;
  std::string onset_ust_us;
};

// The rows shown as frames; the pauses (ticks, five empty columns) are counted.
std::vector<FrameRow> frame_rows(const std::string& log, int& pauses) {
  const auto lines = split_lines(log);
  EXPECT_EQ(lines.at(0),
            "block,position,phase,character,nominal_ticks,start_us,end_us,drawing_us,overshoot_us,"
            "inside,frames_nominal,frames_shown,onset_msc,onset_ust_us,late_frames");
  std::vector<FrameRow> rows;
  pauses = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto f = rsvp::testing::csv_fields(lines[i]);
    EXPECT_EQ(f.size(), 15u) << lines[i];
    if (f.size() != 15u) {
      continue;
    }
    if (f[10].empty()) {
      pauses += f[2] == "pause" ? 1 : 0;
      continue;
    }
    rows.push_back({f[2], std::stoi(f[4]), std::stoi(f[10]), std::stoi(f[11]), std::stoi(f[14]),
                    std::stoll(f[12]), f[13]});
  }
  return rows;
}

const std::string trials = read_file(RSVP_SOURCE_DIR "/examples/trials.txt");
const std::string answers = read_file(RSVP_SOURCE_DIR "/examples/answers.keys");

TEST(FrameLockedRun, EveryIntervalIsShownForItsFramesAtEveryRate) {
  RunFixture free_running;
  ASSERT_EQ(free_running.run(trials, answers, 86400), 0);
  for (const int hz : {60, 75, 120, 144, 165}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    RunFixture f;
    ASSERT_EQ(f.run(trials, answers, 86400,
                    {"--frame-locked", "--refresh", std::to_string(hz), "--timing-log",
                     f.path("timing.csv")}),
              0)
        << f.diagnostics();
    EXPECT_EQ(f.results(), free_running.results());
    int pauses = 0;
    const std::string log = f.read("timing.csv");
    const auto rows = frame_rows(log, pauses);
    EXPECT_EQ(rows.size(), 160u * 18);
    EXPECT_EQ(pauses, 6);
    const auto read_back = rsvp::experiment::parse_timing_log_rows(log);
    ASSERT_TRUE(read_back) << read_back.reason();
    EXPECT_TRUE(read_back->frame_locked);
    EXPECT_EQ(read_back->rows.size(), split_lines(log).size() - 1);
    const long long period_ns = std::llround(1e9 / hz);
    for (const FrameRow& r : rows) {
      SCOPED_TRACE(testing::Message()
                   << r.phase << " of " << r.nominal_ticks << " at frame " << r.onset_msc);
      EXPECT_EQ(r.frames_nominal, frames_of(r.nominal_ticks, hz));
      EXPECT_EQ(r.frames_shown, r.frames_nominal);
      EXPECT_EQ(r.late_frames, 0);
      char ust[32];
      std::snprintf(ust, sizeof ust, "%.3f", static_cast<double>(r.onset_msc * period_ns) / 1e3);
      EXPECT_EQ(r.onset_ust_us, ust);
    }
    char summary[160];
    std::snprintf(summary, sizeof summary,
                  "rsvp: display %d.00 Hz, measured over %d frames; frame-locked: 160-tick (159.8 "
                  "ms) letters "
                  "are shown as %d frames, %.1f ms\n",
                  hz, 2 * hz, frames_of(160, hz), frames_of(160, hz) * 1000.0 / hz);
    EXPECT_EQ(f.diagnostics().rfind(summary, 0), 0u) << f.diagnostics();
    EXPECT_NE(f.diagnostics().find(", 0 frames missed of 3040 onsets\n"), std::string::npos)
        << f.diagnostics();
  }
}

TEST(FrameLockedRun, AStallIsReportedAsAMissAndTheLettersAfterItKeepTheirFrames) {
  RunFixture f;
  // Onset 6 of the run is the first demonstration's second letter.
  ::setenv("RSVP_TEST_STALL", "6:200", 1);
  const int status =
      f.run(trials, answers, 86400, {"--frame-locked", "--timing-log", f.path("timing.csv")});
  ::unsetenv("RSVP_TEST_STALL");
  ASSERT_EQ(status, 0) << f.diagnostics();
  int pauses = 0;
  const auto rows = frame_rows(f.read("timing.csv"), pauses);
  ASSERT_GT(rows.size(), 20u);
  EXPECT_EQ(rows[5].phase, "letter");
  EXPECT_GE(rows[5].late_frames, 11);  // 200 ms at 60 Hz: 12 frames, less the gap's one
  EXPECT_EQ(rows[4].frames_shown, rows[4].frames_nominal + rows[5].late_frames);
  for (std::size_t i = 5; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].frames_shown, rows[i].frames_nominal) << i;
  }
  EXPECT_NE(f.diagnostics().find(", 1 outside their bounds by at most "), std::string::npos)
      << f.diagnostics();
  EXPECT_NE(f.diagnostics().find(", 1 frames missed of 3040 onsets\n"), std::string::npos)
      << f.diagnostics();
}

// A headless frame-locked run jumps through each frame it waits for, as a wait
// for ticks jumps to its end; stepped tick by tick instead
// (RSVP_TEST_STEP_FRAMES=1), the trace, the timing log and the result file
// are the same, byte for byte, at a rate whose frames do not start on ticks,
// and with a stall (a wait for ticks inside the frame schedule) and one whose
// letters run to zero and below (intervals of one frame).
TEST(FrameLockedRun, JumpingThroughFramesGivesTheSteppedTimelineTickForTick) {
  const struct {
    const char* refresh;
    const char* stall;
  } cases[] = {{"60", nullptr}, {"144", "6:200"}, {"59.94", "40:35"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refresh);
    std::string outputs[2];
    for (const bool step : {false, true}) {
      RunFixture f;
      ::setenv("RSVP_TEST_STEP_FRAMES", step ? "1" : "0", 1);
      if (c.stall != nullptr) {
        ::setenv("RSVP_TEST_STALL", c.stall, 1);
      }
      const int status = f.run(trials, answers, 86400,
                               {"--frame-locked", "--refresh", c.refresh, "--timing-log",
                                f.path("timing.csv"), "--trace", f.path("trace.txt")});
      ::unsetenv("RSVP_TEST_STEP_FRAMES");
      ::unsetenv("RSVP_TEST_STALL");
      ASSERT_EQ(status, 0) << f.diagnostics();
      outputs[step ? 1 : 0] = f.read("trace.txt") + "\f" + f.read("timing.csv") + "\f" +
                              f.results() + "\f" + f.diagnostics();
    }
    EXPECT_GT(outputs[0].size(), 100'000u);
    EXPECT_TRUE(outputs[0] == outputs[1])
        << "the jumping run's outputs differ from the stepping one's";
  }
}

// A simulated display's rate is checked with the other options, by the rule
// that the display step applies to a measured one (a 1 Hz clock is refused).
TEST(FrameLockedRun, AClockThatCannotCarryFramesIsRefusedBeforeAnyFileIsTouched) {
  RunFixture f;
  f.write("results.txt", "an earlier participant's lines\n");
  EXPECT_EQ(f.run(trials, answers, 86400,
                  {"--frame-locked", "--refresh", "1", "--timing-log", f.path("timing.csv")}),
            2);
  EXPECT_EQ(f.diagnostics().rfind("rsvp: --refresh needs a rate in Hz from 20 to 1000\n", 0), 0u)
      << f.diagnostics();
  EXPECT_EQ(f.results(), "an earlier participant's lines\n");
  EXPECT_FALSE(f.exists("results.txt.bak"));
  EXPECT_FALSE(f.exists("timing.csv"));
  EXPECT_EQ(f.transcript(), "");
}

}  // namespace
