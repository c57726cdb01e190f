#include "experiment/trial_type.h"

#include <gtest/gtest.h>

namespace rsvp::experiment {
namespace {

TEST(TrialType, EveryCodeOfTheTable) {
  const struct {
    char code;
    TrialType expected;
  } cases[] = {
      {'0', {'F', 2, 3}}, {'1', {'C', 2, 2}}, {'2', {'R', 2, 2}}, {'3', {'F', 2, 2}},
      {'4', {'C', 3, 3}}, {'5', {'R', 3, 3}}, {'6', {'F', 3, 3}}, {'7', {'C', 2, 2}},
      {'8', {'R', 2, 2}}, {'9', {'F', 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    const std::optional<TrialType> decoded = decode_trial_type(c.code);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.expected);
  }
}

TEST(TrialType, CodesSevenToNineRepeatOneTwoAndZero) {
  EXPECT_EQ(decode_trial_type('7'), decode_trial_type('1'));
  EXPECT_EQ(decode_trial_type('8'), decode_trial_type('2'));
  EXPECT_EQ(decode_trial_type('9'), decode_trial_type('0'));
}

TEST(TrialType, AnythingButADigitIsABadCode) {
  const char bad[] = {'/', ':', 'a', 'C', 'F', ' ', '*', '\0', '\n', '\x80', '\xff'};
  for (char code : bad) {
    SCOPED_TRACE(testing::Message() << "code " << static_cast<int>(code));
    EXPECT_FALSE(decode_trial_type(code).has_value());
  }
}

}  // namespace
}  // namespace rsvp::experiment
