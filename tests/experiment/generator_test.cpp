/*
 * Pins the random generator, and the trial order drawn from it, to exact values, so that a given
 * seed keeps producing the same experiment. Seeding replaces the state and each draw moves it on,
 * so results depend on the seed and on how many draws came before. The tests therefore seed first,
 * skip draws where a later one matters, and compare. The shuffle tests also look at the draw that
 * follows, because a shuffle that took more or fewer draws would shift whatever is drawn next.
 */
#include "experiment/generator.h"

#include <gtest/gtest.h>

#include <vector>

namespace rsvp::experiment {
namespace {

// Advances the caller's generator by count draws, so it also serves to skip draws. A count of 0
// returns an empty list and leaves the state alone.
std::vector<int> draws(Generator& generator, int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) {
    values.push_back(generator.rand());
  }
  return values;
}

TEST(Generator, RandSequencesAfterSeeding) {
  Generator one;
  one.srand(1);
  EXPECT_EQ(draws(one, 5), (std::vector<int>{346, 130, 10982, 1090, 11656}));

  Generator zero;
  zero.srand(0);
  // Seed 0 yields one 0 and then runs through the sequence of seed 1, one draw behind.
  EXPECT_EQ(draws(zero, 5), (std::vector<int>{0, 346, 130, 10982, 1090}));
}

TEST(Generator, StartsInTheStateOfSeedOne) {
  Generator fresh;
  EXPECT_EQ(fresh.state(), 1u);
  EXPECT_EQ(draws(fresh, 3), (std::vector<int>{346, 130, 10982}));
}

TEST(Generator, SrandClearsTheUpperHalfOfTheState) {
  Generator generator;
  // A fresh generator has state 1, whose upper half is already zero; without these draws the check
  // would prove nothing about clearing it.
  draws(generator, 7);
  generator.srand(0xFFFF);
  EXPECT_EQ(generator.state(), 0xFFFFu);
}

TEST(Generator, RandomizeSeedsWithTheLowSixteenBitsOfTheTime) {
  Generator generator;
  // The low half of 0x5A3B0001 is 0x0001, so this is the same as srand(1). Times that are a
  // multiple of 65536 seconds apart give the same seed.
  generator.randomize(static_cast<std::time_t>(0x5A3B0001));
  EXPECT_EQ(generator.state(), 1u);
  EXPECT_EQ(draws(generator, 2), (std::vector<int>{346, 130}));
}

// Seeds and draw numbers found with an independent model of the generator,
// chosen so that rand() lands on the bounds that matter for random(14).
struct RandomCase {
  std::uint16_t seed;
  int draw;  // 1 = the first rand() after srand
  int rand_value;
  int random14;
};

TEST(Generator, Random14MapsRandOntoZeroToThirteen) {
  // The values fit rand * 14 / 32768 rounded down, not a remainder: 2340 * 14 = 32760 gives 0,
  // 2341 * 14 = 32774 gives 1, and the largest draw, 32767, gives 13.
  const RandomCase cases[] = {
      {3501, 1, 32767, 13}, {0, 1, 0, 0},     {7284, 2, 2340, 0},
      {3826, 3, 2341, 1},   {1, 3, 10982, 4}, {1, 5, 11656, 4},
  };
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", draw " << c.draw);
    // random() uses up a draw of its own, so two generators with the same seed are needed to see
    // one draw both raw and mapped.
    Generator by_rand;
    Generator by_random;
    by_rand.srand(c.seed);
    by_random.srand(c.seed);
    draws(by_rand, c.draw - 1);
    draws(by_random, c.draw - 1);
    EXPECT_EQ(by_rand.rand(), c.rand_value);
    EXPECT_EQ(by_random.random(14), c.random14);
  }
}

TEST(Shuffle, FourteenTrialsWithSeedOne) {
  Generator generator;
  generator.srand(1);
  int shuffle[32];
  shuffle_order(generator, 14, shuffle);
  // Only the first 14 entries are compared, since the shuffle of 14 trials leaves the rest without
  // meaning. They hold each of 0 to 13 once.
  EXPECT_EQ(std::vector<int>(shuffle, shuffle + 14),
            (std::vector<int>{3, 12, 6, 10, 2, 1, 11, 4, 9, 8, 5, 7, 0, 13}));
  // Exactly 14 draws were taken: the next one is the fifteenth after seeding.
  EXPECT_EQ(generator.rand(), 18492);
}

TEST(Shuffle, ThirtyTwoTrialsDrawPartnersFromTheWholeRange) {
  Generator generator;
  generator.srand(1);
  int shuffle[32];
  shuffle_order(generator, 32, shuffle);
  EXPECT_EQ(std::vector<int>(shuffle, shuffle + 32),
            (std::vector<int>{1, 15, 10, 12, 11, 16, 7,  13, 2, 30, 22, 14, 0,  23, 28, 3,
                              6, 26, 21, 31, 5,  19, 17, 8,  4, 27, 29, 20, 18, 24, 9,  25}));
  EXPECT_EQ(generator.rand(), 17995);
}

TEST(Shuffle, SameSeedGivesTheSameOrderInEveryBlock) {
  Generator generator;
  int first[32];
  int second[32];
  generator.randomize(0);
  shuffle_order(generator, 14, first);
  // Without seeding again the second shuffle would carry on from the draws of the first and give
  // another order.
  generator.randomize(0);
  shuffle_order(generator, 14, second);
  EXPECT_EQ(std::vector<int>(first, first + 14),
            (std::vector<int>{3, 10, 8, 11, 5, 2, 12, 7, 1, 9, 13, 6, 4, 0}));
  EXPECT_EQ(std::vector<int>(second, second + 14), std::vector<int>(first, first + 14));
}

}  // namespace
}  // namespace rsvp::experiment
