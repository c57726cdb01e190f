// What a psychometric fit says it found: the status and note of each kind of
// staircase data, the maximum against a grid of the likelihood, the
// criterion at the fitted threshold, the goodness of fit's p against an
// independent chi-square, and an interval end far above a sparse point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/report/psychometric.h"
#include "tools/report/report.h"
#include "tools/simulate/simulate.h"

namespace {

using rsvp::tools::report::fit_log_likelihood;
using rsvp::tools::report::fit_log_posterior;
using rsvp::tools::report::fit_psychometric;
using rsvp::tools::report::FitSettings;
using rsvp::tools::report::FitStatus;
using rsvp::tools::report::status_name;
using rsvp::tools::report::Trial;
using rsvp::tools::report::weibull_p;

// `n` trials at each duration, the first `k[i]` of duration i correct.
std::vector<Trial> trials_at(const std::vector<double>& x_ms, const std::vector<int>& k, int n) {
  std::vector<Trial> out;
  for (std::size_t i = 0; i < x_ms.size(); ++i) {
    for (int j = 0; j < n; ++j) {
      out.push_back({x_ms[i], j < k[i]});
    }
  }
  return out;
}

// Trials drawn from a Weibull observer at durations around its threshold,
// with a generator of our own (the same everywhere).
std::vector<Trial> drawn(std::uint64_t seed, double threshold_ms, double slope, int n) {
  std::vector<Trial> out;
  std::uint64_t state = seed;
  auto uniform = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < n; ++i) {
    const double x = threshold_ms * (0.6 + 0.1 * (i % 9));
    const double p = 1 - std::exp(-std::pow(x / threshold_ms, slope) * std::log(2.0));
    out.push_back({x, uniform() < p});
  }
  return out;
}

TEST(FitStatus, EachKindOfDataSaysWhatTheFitFound) {
  const std::vector<double> spread = {58, 70, 82, 94, 106, 118, 130, 142, 154, 160};
  struct Case {
    const char* name;
    std::vector<Trial> trials;
    FitStatus status;
    const char* reason;
    const char* in_note;
  };
  std::vector<Trial> cut(16, Trial{90, true});
  cut[3].correct = false;
  const Case cases[] = {
      {"no control trials", {}, FitStatus::no_fit, "aborted", "ended before any"},
      {"a session cut short: 15 of 16", cut, FitStatus::no_fit, "too_few_trials",
       "only 16 control trials (15 of 16 correct)"},
      {"every trial at one duration", trials_at({80}, {11}, 30), FitStatus::no_fit, "one_duration",
       "11 of 30"},
      {"ceiling", trials_at(spread, std::vector<int>(10, 3), 3), FitStatus::no_fit, "ceiling",
       "30 of 30"},
      {"floor", trials_at(spread, std::vector<int>(10, 0), 3), FitStatus::no_fit, "floor",
       "0 of 30"},
      // Right at every duration but one error at the longest: the likelihood
      // is as high at any threshold below the shortest duration.
      {"29 of 30, the error at the longest", trials_at(spread, {3, 3, 3, 3, 3, 3, 3, 3, 3, 2}, 3),
       FitStatus::at_bound, "threshold_min", "do not place the threshold"},
      {"an ordinary staircase", drawn(7, 90, 3, 40), FitStatus::ok, "", "inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fit = fit_psychometric(c.trials);
    EXPECT_STREQ(status_name(fit.status), status_name(c.status));
    EXPECT_EQ(fit.reason, c.reason);
    EXPECT_NE(fit.note.find(c.in_note), std::string::npos) << fit.note;
    if (fit.status == FitStatus::at_bound) {
      EXPECT_NE(fit.at_bound.find("threshold="), std::string::npos) << fit.at_bound;
      // Open at the bound; the other end closes below the shortest duration
      // (every trial there right), and the note says it.
      EXPECT_FALSE(fit.low_ms);
      ASSERT_TRUE(fit.high_ms);
      EXPECT_GT(*fit.high_ms, fit.min_threshold_ms);
      EXPECT_LT(*fit.high_ms, spread.front());
      EXPECT_NE(fit.note.find("it lies below"), std::string::npos) << fit.note;
    }
  }
}

// The fit's maximum is at least the best of a fine grid over the whole
// bounded parameter space (of the likelihood times the lapse's prior, and of
// the likelihood alone when the prior is flat), and an ok fit's threshold is
// inside its bounds with every parameter at a bound named.
TEST(FitStatus, TheMaximumIsAtLeastTheBestOfAGrid) {
  FitSettings flat;
  flat.lapse_prior_b = 1;
  for (const FitSettings& s : {FitSettings{}, flat}) {
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      for (const double threshold : {45.0, 120.0}) {
        SCOPED_TRACE("lapse prior Beta(1, " + std::to_string(s.lapse_prior_b) + "), seed " +
                     std::to_string(seed) + ", threshold " + std::to_string(threshold));
        const auto trials = drawn(seed, threshold, seed % 2 ? 2 : 4, 30);
        const auto fit = fit_psychometric(trials, s);
        ASSERT_TRUE(fit.estimated()) << fit.note;
        double grid_best = -HUGE_VAL;
        const double log_low = std::log(fit.min_threshold_ms),
                     log_high = std::log(fit.max_threshold_ms);
        for (int i = 0; i <= 80; ++i) {
          const double t = std::exp(log_low + (log_high - log_low) * i / 80);
          for (int j = 0; j <= 25; ++j) {
            const double beta = s.min_slope + (s.max_slope - s.min_slope) * j / 25;
            for (int l = 0; l <= 10; ++l) {
              grid_best = std::max(grid_best,
                                   fit_log_posterior(trials, s, t, beta, s.max_lapse() * l / 10));
            }
          }
        }
        EXPECT_GE(fit.log_posterior, grid_best - 1e-6);
        EXPECT_NEAR(fit.log_posterior,
                    fit_log_posterior(trials, s, fit.threshold_ms, fit.beta, fit.lambda), 1e-9);
        EXPECT_NEAR(fit.log_likelihood,
                    fit_log_likelihood(trials, s, fit.threshold_ms, fit.beta, fit.lambda), 1e-9);
        if (s.lapse_prior_b == 1) {
          EXPECT_NEAR(fit.log_posterior, fit.log_likelihood, 1e-12);
        }
        if (fit.ok()) {
          EXPECT_GT(fit.threshold_ms, fit.min_threshold_ms);
          EXPECT_LT(fit.threshold_ms, fit.max_threshold_ms);
          const double beta_part = (fit.beta - s.min_slope) / (s.max_slope - s.min_slope);
          const bool beta_at = beta_part < 0.01 || beta_part > 0.99;
          EXPECT_EQ(beta_at, fit.at_bound.find("beta=") != std::string::npos) << fit.at_bound;
          EXPECT_LE(fit.lambda, s.max_lapse());
          // The function at the threshold is the criterion, the lapse included.
          EXPECT_NEAR(weibull_p(fit.threshold_ms, fit.alpha_ms, fit.beta, fit.gamma, fit.lambda),
                      s.criterion, 1e-9);
        }
      }
    }
  }
}

// Q(x, k) for the chi-square with k degrees of freedom, by its closed forms
// (the Poisson sum for even k, erfc and its series for odd k).
double chi2_q(double x, int k) {
  double term = 0, sum = 0;
  if (k % 2 == 0) {
    term = std::exp(-x / 2);
    for (int i = 0; i < k / 2; ++i) {
      sum += term;
      term *= x / 2 / (i + 1);
    }
    return sum;
  }
  sum = std::erfc(std::sqrt(x / 2));
  term = std::sqrt(2 * x / M_PI) * std::exp(-x / 2);
  for (int i = 1; i <= (k - 1) / 2; ++i) {
    sum += term;
    term *= x / (2 * i + 1);
  }
  return sum;
}

TEST(FitStatus, DevianceP_IsTheChiSquareOnBinsLessThree) {
  EXPECT_NEAR(chi2_q(3.841458820694124, 1), 0.05, 1e-12);
  EXPECT_NEAR(chi2_q(5.991464547107979, 2), 0.05, 1e-12);
  for (const std::uint64_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    const auto fit = fit_psychometric(drawn(seed, 90, 3, 45));
    ASSERT_TRUE(fit.ok()) << fit.note;
    ASSERT_EQ(fit.bins, 9);
    ASSERT_TRUE(fit.deviance_p);
    EXPECT_NEAR(*fit.deviance_p, chi2_q(fit.deviance, fit.bins - 3), 1e-9);
  }
  const auto three = fit_psychometric(trials_at({60, 90, 120}, {3, 6, 9}, 10));
  EXPECT_EQ(three.bins, 3);
  EXPECT_FALSE(three.deviance_p);  // no degrees of freedom left
}

// Few trials, mostly wrong: the interval reaches far above the point and its
// upper end is found, not left open.
TEST(FitStatus, ASparseSessionsUpperEndIsFound) {
  const auto fit = fit_psychometric(trials_at({40, 60, 80, 100}, {0, 1, 1, 3}, 5));
  ASSERT_TRUE(fit.ok()) << fit.note;
  ASSERT_TRUE(fit.high_ms);
  EXPECT_GT(*fit.high_ms, 2 * fit.threshold_ms) << fit.threshold_ms;
  EXPECT_LT(*fit.high_ms, fit.max_threshold_ms);
}

// The first `lines` lines of a file, each with its line end.
std::string first_lines(const std::string& text, int lines) {
  std::size_t at = 0;
  for (int i = 0; i < lines; ++i) {
    at = text.find('\n', at) + 1;
  }
  return text.substr(0, at);
}

// Sessions that give no threshold each say why in fits.csv, and group.csv
// leaves them out by name; the ordinary session is the group.
TEST(FitStatus, EdgeSessionsAreNamedAndLeftOutOfTheGroup) {
  rsvp::testing::RunFixture f;
  const auto simulate = [&](const std::string& observer, const std::string& dir) {
    const auto sim = rsvp::testing::run_tool(
        rsvp::tools::simulate_main,
        {RSVP_SOURCE_DIR "/examples/trials.txt", "--observer", observer, "--sessions", "1",
         "--seed", "1", "--results", f.path(dir), "-o", f.path(dir + ".csv")});
    ASSERT_EQ(sim.status, 0) << sim.err;
  };
  simulate("guess=1,lapse=0", "ceiling");
  simulate("guess=0,lapse=1", "floor");
  simulate("threshold=80", "ordinary");
  const std::string ordinary = f.read("ordinary/session-000001.txt");
  f.write("aborted.txt", first_lines(ordinary, 2));
  f.write("cut.txt", first_lines(ordinary, 79));
  f.write("map.tsv",
          "result_file\tparticipant\nceiling/session-000001.txt\tceiling\n"
          "floor/session-000001.txt\tfloor\naborted.txt\taborted\ncut.txt\tcut\n"
          "ordinary/session-000001.txt\tordinary\n");
  const auto report = rsvp::testing::run_tool(
      rsvp::tools::report::report_main,
      {f.path("ceiling/session-000001.txt"), f.path("floor/session-000001.txt"),
       f.path("aborted.txt"), f.path("cut.txt"), f.path("ordinary/session-000001.txt"), "-o",
       f.path("out"), "--participants", f.path("map.tsv")});
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string fits = f.read("out/fits.csv");
  struct Expected {
    const char* participant;
    const char* status_and_note;
  };
  const Expected expected[] = {
      {"ceiling", ",no_fit,ceiling,,every control trial correct (30 of 30 correct)"},
      {"floor", ",no_fit,floor,,every control trial wrong (0 of 30 correct)"},
      {"aborted", ",no_fit,aborted,,no control trials: the session ended before any"},
      {"cut", ",no_fit,too_few_trials,,only 15 control trials (15 of 15 correct)"},
      {"ordinary", ",ok,"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.participant);
    const std::size_t row = fits.find(std::string(",") + e.participant + ",2,");
    ASSERT_NE(row, std::string::npos);
    const std::string line = fits.substr(row, fits.find('\n', row) - row);
    EXPECT_NE(line.find(e.status_and_note), std::string::npos) << line;
  }
  const std::string group = f.read("out/group.csv");
  for (const char* staircase : {"2", "3"}) {
    SCOPED_TRACE(staircase);
    const std::string row = "threshold_ms,C,," + std::string(staircase) + ",group,1,";
    const std::size_t at = group.find(row);
    ASSERT_NE(at, std::string::npos) << group;
    const std::string line = group.substr(at, group.find('\r', at) - at);
    EXPECT_NE(
        line.find(",1,4,ceiling: ceiling; floor: floor; aborted: aborted; cut: too_few_trials"),
        std::string::npos)
        << line;
  }
}

}  // namespace
