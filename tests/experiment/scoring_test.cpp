#include "experiment/scoring.h"

#include <gtest/gtest.h>

#include <string>

namespace rsvp::experiment {
namespace {

struct ScoringCase {
  char type;
  const char* stream;  // seven characters as stored
  const char* places;  // response places 1 to 3
  Scores expected;     // l2, l3, s2, s3
};

// The last four rows: the ends of the letter and digit ranges, where only
// 'a'..'z' are raised and their neighbours stay as they are.
const ScoringCase scoring_cases[] = {
    {'C', "ptKRMns", "KRM", {2, 2, 2, 3}}, {'C', "ptKRMns", "KMR", {1, 2, 1, 1}},
    {'C', "ptKRMns", "RKM", {1, 2, 1, 1}}, {'C', "ptKRMns", "MRK", {2, 2, 0, 1}},
    {'C', "ptKRMns", "KR*", {1, 1, 1, 2}}, {'C', "ptKRMns", "K*M", {2, 2, 2, 2}},
    {'C', "ptKRMns", "K*R", {1, 2, 1, 1}}, {'C', "ptKRMns", "RM*", {0, 1, 0, 0}},
    {'C', "ptKRMns", "***", {0, 0, 0, 0}}, {'R', "ptKRKns", "KRK", {2, 2, 2, 3}},
    {'R', "ptKRKns", "KR*", {1, 1, 1, 2}}, {'R', "ptKRKns", "KK*", {1, 2, 1, 1}},
    {'C', "ptKrMns", "KM*", {1, 2, 1, 1}}, {'C', "ptKrMns", "MK*", {1, 2, 0, 0}},
    {'F', "BcDfghj", "BCD", {2, 2, 2, 3}}, {'F', "BcDfghj", "KLM", {0, 0, 0, 0}},
    {'F', "ptrnKLM", "KLM", {2, 2, 2, 3}}, {'F', "7trnKLM", "KLM", {2, 2, 2, 3}},
    {'C', "ptzZ9ns", "ZZ9", {2, 2, 2, 3}}, {'C', "pta/:ns", "A/:", {2, 2, 2, 3}},
    {'C', "pt@[`ns", "@[`", {2, 2, 2, 3}}, {'C', "pt{`zns", "{`Z", {2, 2, 2, 3}},
};

TEST(Scoring, TableOfTrials) {
  for (const ScoringCase& c : scoring_cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.stream << " / " << c.places);
    // The fourth response character is never scored: try several.
    for (char fourth : {'*', 'K', 'M', '7'}) {
      const std::string response = std::string(c.places) + fourth;
      EXPECT_EQ(score_response(c.stream, c.type, response.c_str()), c.expected)
          << "fourth character " << fourth;
    }
  }
}

TEST(Scoring, OnlyTheSlotLettersAreConvertedToUpperCase) {
  // Lower-case slot letters take part in upper case ...
  EXPECT_EQ(score_response("abcdefg", 'C', "CDE*"), (Scores{2, 2, 2, 3}));
  // ... but the response is compared as stored.
  EXPECT_EQ(score_response("ptKRMns", 'C', "krm*"), (Scores{0, 0, 0, 0}));
}

TEST(Scoring, FConditionLooksAtTheStoredFirstCharacter) {
  // A first character that is not 'A'..'Z' selects the last three letters,
  // whatever it would be after case conversion.
  const char* last_three[] = {"bCDfKLM", "*CDfKLM",
                              "\xC4"
                              "CDfKLM",
                              "@CDfKLM", "[CDfKLM"};
  for (const char* stream : last_three) {
    SCOPED_TRACE(stream);
    EXPECT_EQ(score_response(stream, 'F', "KLM*"), (Scores{2, 2, 2, 3}));
  }
  EXPECT_EQ(score_response("ZCDfKLM", 'F', "ZCD*"), (Scores{2, 2, 2, 3}));
  EXPECT_EQ(score_response("ACDfKLM", 'F', "ACD*"), (Scores{2, 2, 2, 3}));
}

TEST(Scoring, StarMatchesOnlyAStarInTheStream) {
  EXPECT_EQ(score_response("pt*RMns", 'C', "*RM*"), (Scores{2, 2, 2, 3}));
}

}  // namespace
}  // namespace rsvp::experiment
