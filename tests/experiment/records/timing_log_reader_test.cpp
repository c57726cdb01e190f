// The timing log read back strictly: its columns found by the header's names
// (in any order, with more columns than a log has), each row's numbers read
// as numbers, and each way a text is not a timing log told with its line.
#include "experiment/records/timing_log_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using rsvp::experiment::parse_timing_log_rows;

const std::string header =
    "block,position,phase,character,nominal_ticks,start_us,end_us,drawing_us,overshoot_us,inside";
const std::string frames_header =
    header + ",frames_nominal,frames_shown,onset_msc,onset_ust_us,late_frames";

TEST(TimingLogReader, EachTextThatIsNotATimingLogIsToldWhy) {
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
  };
  const std::string row = "-2,0,letter,K,10,1000,1550,12,4,1\n";
  const Case cases[] = {
      {"nothing", "", "empty"},
      {"no inside column", "block,position,phase,nominal_ticks,start_us,end_us,overshoot_us\n",
       "no column inside"},
      {"no start column", "block,position,phase,nominal_ticks,end_us,overshoot_us,inside\n",
       "no column start_us"},
      {"a block that is no number", header + "\nx,0,letter,K,10,1000,1550,12,4,1\n",
       "line 2 is not a row of a timing log"},
      {"a bad row after a good one", header + "\n" + row + "-2,1,letter,K,10,,1550,12,4,1\n",
       "line 3 is not a row of a timing log"},
      {"inside neither 0 nor 1", header + "\n-2,0,letter,K,10,1000,1550,12,4,yes\n",
       "line 2 is not a row of a timing log"},
      {"an overshoot that is not finite", header + "\n-2,0,letter,K,10,1000,1550,12,inf,1\n",
       "line 2 is not a row of a timing log"},
      {"a row cut short", header + "\n-2,0,letter,K,10,1000\n",
       "line 2 is not a row of a timing log"},
      {"a number with trailing text", header + "\n-2,0,letter,K,10ms,1000,1550,12,4,1\n",
       "line 2 is not a row of a timing log"},
      {"an empty end", header + "\n" + row + "-2,1,letter,K,10,1000,,12,4,1\n",
       "line 3 is not a row of a timing log"},
      {"an end that is no number", header + "\n-2,0,letter,K,10,1000,soon,12,4,1\n",
       "line 2 is not a row of a timing log"},
      {"a block that is not whole", header + "\n1.5,0,letter,K,10,1000,1550,12,4,1\n",
       "line 2 is not a row of a timing log"},
      {"a position neither a number, demo nor empty",
       header + "\n-2,first,letter,K,10,1000,1550,12,4,1\n", "line 2 is not a row of a timing log"},
      {"a negative position", header + "\n-2,-1,letter,K,10,1000,1550,12,4,1\n",
       "line 2 is not a row of a timing log"},
      {"a cell more than the header names", header + "\n-2,0,letter,K,10,1000,1550,12,4,1,7\n",
       "line 2 is not a row of a timing log"},
      {"a frame-locked row without its frame cells", frames_header + "\n" + row,
       "line 2 is not a row of a timing log"},
      {"some frame cells empty, others not",
       frames_header + "\n-2,0,letter,K,10,1000,1167,12,0,1,10,,120,1000.25,1\n",
       "line 2 is not a row of a timing log"},
      {"a frame cell that is no number",
       frames_header + "\n-2,0,letter,K,10,1000,1167,12,0,1,10,11,next,1000.25,1\n",
       "line 2 is not a row of a timing log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto log = parse_timing_log_rows(c.text);
    ASSERT_FALSE(log);
    EXPECT_EQ(log.reason(), c.reason);
  }
}

TEST(TimingLogReader, ColumnsAreFoundByNameWhereverTheHeaderPutsThem) {
  // Another order, and a column no log has.
  const auto log = parse_timing_log_rows(
      "inside,overshoot_us,note,end_us,start_us,nominal_ticks,phase,position,block\n"
      "0,250.5,late,2800,1000,100,pause,,3\n"
      "1,4,,1550,1000,10,letter,6,-2\n"
      "1,0,,1700,1550,10,letter,demo,-2\n");
  ASSERT_TRUE(log) << log.reason();
  EXPECT_FALSE(log->frame_locked);
  ASSERT_EQ(log->rows.size(), 3U);
  const auto& pause = log->rows[0];
  EXPECT_EQ(pause.block, 3);
  EXPECT_EQ(pause.position, -1) << "an empty position: not a trial";
  EXPECT_EQ(pause.phase, "pause");
  EXPECT_EQ(pause.nominal_ticks, 100);
  EXPECT_EQ(pause.start_us, 1000);
  EXPECT_EQ(pause.end_us, 2800);
  EXPECT_EQ(pause.overshoot_us, 250.5);
  EXPECT_FALSE(pause.inside);
  EXPECT_FALSE(pause.onset_ust_us);
  const auto& letter = log->rows[1];
  EXPECT_EQ(letter.block, -2);
  EXPECT_EQ(letter.position, 6);
  EXPECT_TRUE(letter.inside);
  EXPECT_EQ(log->rows[2].position, -1) << "a demonstration: not a trial";
}

TEST(TimingLogReader, AFrameLockedLogsColumnsAreReadAndEmptyWhereAWaitWasTimedInTicks) {
  const auto log = parse_timing_log_rows(frames_header +
                                         "\n"
                                         "-2,0,letter,K,10,1000,1167,12,0,1,10,11,120,1000.25,1\n"
                                         "-2,,response,,0,1167,9000,3,0,1,,,,,\n");
  ASSERT_TRUE(log) << log.reason();
  EXPECT_TRUE(log->frame_locked);
  ASSERT_EQ(log->rows.size(), 2U);
  const auto& shown = log->rows[0];
  EXPECT_EQ(shown.frames_nominal, std::optional<double>(10));
  EXPECT_EQ(shown.frames_shown, std::optional<double>(11));
  EXPECT_EQ(shown.onset_msc, std::optional<double>(120));
  EXPECT_EQ(shown.onset_ust_us, std::optional<double>(1000.25));
  EXPECT_EQ(shown.late_frames, std::optional<double>(1));
  const auto& ticks = log->rows[1];
  EXPECT_FALSE(ticks.frames_nominal);
  EXPECT_FALSE(ticks.frames_shown);
  EXPECT_FALSE(ticks.onset_msc);
  EXPECT_FALSE(ticks.onset_ust_us);
  EXPECT_FALSE(ticks.late_frames);
}

}  // namespace
