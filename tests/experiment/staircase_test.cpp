#include "experiment/staircase.h"

#include <gtest/gtest.h>

#include <vector>

namespace rsvp::experiment {
namespace {

TrialType decode(char code) {
  const std::optional<TrialType> trial = decode_trial_type(code);
  EXPECT_TRUE(trial.has_value()) << code;
  return trial.value_or(TrialType{'?', 0, 0});
}

// One trial as the block procedure runs it: take the duration of the trial's
// staircase, then step. Returns the duration the trial was shown at.
std::int16_t run_trial(char code, int score_l3, BlockCounts& counts, RunState& state) {
  const TrialType trial = decode(code);
  const std::int16_t lett_time = staircase_lett_time(trial, state);
  update_staircase(trial, score_l3, lett_time, counts, state);
  return lett_time;
}

struct Step {
  char code;
  int score_l3;
  int shown;
  int lett2_time;
  int ctrl_2, s_scr_2, ctrl_3, s_scr_3;
  int count_c2, count_c3, count_r2, count_r3;
};

TEST(Staircase, EightTrialsOfOneBlock) {
  const Step steps[] = {
      {'1', 2, 160, 160, 1, 1, 0, 0, 1, 0, 0, 0}, {'4', 1, 160, 160, 1, 1, 1, 0, 1, 0, 0, 0},
      {'2', 2, 160, 160, 1, 1, 1, 0, 1, 0, 1, 0}, {'1', 2, 160, 160, 2, 2, 1, 0, 2, 0, 1, 0},
      {'7', 0, 160, 160, 3, 2, 1, 0, 2, 0, 1, 0}, {'5', 2, 160, 160, 3, 2, 1, 0, 2, 0, 1, 1},
      {'1', 2, 160, 143, 0, 0, 1, 0, 3, 0, 1, 1}, {'8', 2, 143, 143, 0, 0, 1, 0, 3, 0, 2, 1},
  };
  RunState state;
  BlockCounts counts;
  int number = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "trial " << ++number << ", code " << s.code);
    EXPECT_EQ(run_trial(s.code, s.score_l3, counts, state), s.shown);
    EXPECT_EQ(state.lett2_time, s.lett2_time);
    EXPECT_EQ(state.lett3_time, 160);
    EXPECT_EQ(std::vector<int>({counts.ctrl_2, counts.s_scr_2, counts.ctrl_3, counts.s_scr_3}),
              std::vector<int>({s.ctrl_2, s.s_scr_2, s.ctrl_3, s.s_scr_3}));
    EXPECT_EQ(
        std::vector<int>({counts.count_c2, counts.count_c3, counts.count_r2, counts.count_r3}),
        std::vector<int>({s.count_c2, s.count_c3, s.count_r2, s.count_r3}));
  }
}

TEST(Staircase, FivePerfectGroupsGoBelowZero) {
  RunState state;
  BlockCounts counts;
  const int expected[] = {126, 92, 58, 24, -10};
  for (int group = 0; group < 5; ++group) {
    for (int t = 0; t < 4; ++t) {
      // All four trials of a group are shown at the duration the group started with.
      EXPECT_EQ(run_trial('4', 2, counts, state), group == 0 ? 160 : expected[group - 1]);
    }
    EXPECT_EQ(state.lett3_time, expected[group]) << "group " << group + 1;
    EXPECT_EQ(counts.ctrl_3, 0);
    EXPECT_EQ(counts.s_scr_3, 0);
  }
  EXPECT_EQ(state.lett2_time, 160);
  EXPECT_EQ(counts.count_c3, 20);
}

TEST(Staircase, GroupChangeByNumberCorrect) {
  const struct {
    int correct;
    int after;
  } cases[] = {{4, 126}, {3, 143}, {2, 160}, {1, 177}, {0, 194}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.correct << " correct");
    RunState state;
    BlockCounts counts;
    for (int t = 0; t < 4; ++t) {
      run_trial('1', t < c.correct ? 2 : 1, counts, state);
    }
    EXPECT_EQ(state.lett2_time, c.after);
    EXPECT_EQ(state.lett3_time, 160);
    // The group has ended: the next control trial opens a new one.
    EXPECT_EQ(counts.ctrl_2, 0);
    EXPECT_EQ(counts.s_scr_2, 0);
    run_trial('7', 2, counts, state);
    EXPECT_EQ(counts.ctrl_2, 1);
    EXPECT_EQ(counts.s_scr_2, 1);
    EXPECT_EQ(counts.count_c2, c.correct + 1);
  }
}

TEST(Staircase, OtherConditionsNeitherCountTowardsNorBreakAGroup) {
  RunState state;
  BlockCounts counts;
  const char codes[] = {'1', '0', '2', '3', '1', '9', '8', '1', '5', '6', '1'};
  for (char code : codes) {
    run_trial(code, 2, counts, state);
  }
  EXPECT_EQ(state.lett2_time, 126);
  EXPECT_EQ(state.lett3_time, 160);
  EXPECT_EQ(counts.ctrl_3, 0);
  // Only the correct "C" and "R" trials are counted, by number of targets.
  EXPECT_EQ(std::vector<int>({counts.count_c2, counts.count_c3, counts.count_r2, counts.count_r3}),
            std::vector<int>({4, 0, 2, 1}));
}

TEST(Staircase, ScoreOneIsNotCorrect) {
  RunState state;
  BlockCounts counts;
  for (char code : {'1', '4', '2', '5'}) {
    run_trial(code, 1, counts, state);
  }
  EXPECT_EQ(std::vector<int>({counts.ctrl_2, counts.s_scr_2, counts.ctrl_3, counts.s_scr_3}),
            std::vector<int>({1, 0, 1, 0}));
  EXPECT_EQ(std::vector<int>({counts.count_c2, counts.count_c3, counts.count_r2, counts.count_r3}),
            std::vector<int>({0, 0, 0, 0}));
}

TEST(Staircase, AnOpenGroupIsDroppedAtTheNextBlock) {
  RunState state;
  BlockCounts counts;
  for (int t = 0; t < 3; ++t) {
    run_trial('1', 2, counts, state);
  }
  counts.empty_groups();
  counts.zero_counters();
  run_trial('1', 2, counts, state);
  EXPECT_EQ(state.lett2_time, 160);
  EXPECT_EQ(counts.ctrl_2, 1);
  for (int t = 0; t < 3; ++t) {
    run_trial('1', 2, counts, state);
  }
  EXPECT_EQ(state.lett2_time, 126);
}

}  // namespace
}  // namespace rsvp::experiment
