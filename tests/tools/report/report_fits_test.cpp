// The psychometric fits: parameter recovery from simulated sessions across
// observers (thresholds, slopes and lapses), against the point each
// observer's own function predicts for the fitted criterion.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clock/tick_source.h"
#include "experiment/records/result_reader.h"
#include "session/observer.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/report/psychometric.h"
#include "tools/simulate/simulate.h"

namespace {

using rsvp::testing::RunFixture;
using rsvp::tools::report::fit_psychometric;
using rsvp::tools::report::Trial;

// The duration at which the observer gets a control trial right with
// probability `criterion`: both scored targets reported, each with the
// observer's report probability (bisection on its own function).
double predicted_point_ms(const rsvp::session::ObserverSpec& spec, double criterion) {
  double low = 0, high = 10 * spec.threshold_ms;
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    const double p = rsvp::session::report_probability(spec, mid);
    (p * p < criterion ? low : high) = mid;
  }
  return (low + high) / 2;
}

std::vector<Trial> control_trials(const rsvp::experiment::ResultSession& r, int staircase) {
  std::vector<Trial> trials;
  for (const auto& t : r.trials) {
    if (t.condition == 'C' && t.staircase == staircase) {
      trials.push_back({t.lett_time_ticks * rsvp::clock::tick_ms, t.scores.l3 == 2});
    }
  }
  return trials;
}

TEST(PsychometricFit, ThePredictedPointOfTheDefaultObserver) {
  rsvp::session::ObserverSpec spec;
  spec.threshold_ms = 100;
  EXPECT_NEAR(predicted_point_ms(spec, 0.5) / 100, 1.0794, 0.0001);
}

// The two-target staircase of a fast observer steps once a block (a block
// has six of its control trials: one group of four, the other two emptied at
// the next block), so its 30 control trials lie at 160 ms (the two practice
// blocks' six and the first main block's four), 126, 92 and 58 ms (six each),
// and the last two at 41 or 24 ms: the point of a 45 ms observer lies below
// every trial but those two. With the expected counts at these durations,
// twenty times over, the fit gives the observer's point within 3% (0.7-2.6%
// above it), at every slope and lapse of the grid: the model's shape (a
// Weibull where the trial's function is the square of one) and the point it
// is held to are not what puts the 45 ms two-target cells of the recovery
// grid 6-7% off; the few trials below the point are.
TEST(PsychometricFit, GivesThePointFromTheExpectedCountsAtAFastObserversDurations) {
  struct Duration {
    int ticks, trials;
  };
  constexpr Duration design[] = {{160, 10}, {126, 6}, {92, 6}, {58, 6}, {41, 1}, {24, 1}};
  constexpr int times = 20;
  for (const double slope : {2.0, 3.0, 4.0}) {
    for (const double lapse : {0.0, 0.02, 0.05}) {
      rsvp::session::ObserverSpec spec;
      spec.threshold_ms = 45;
      spec.slope = slope;
      spec.lapse = lapse;
      SCOPED_TRACE("slope " + std::to_string(slope) + ", lapse " + std::to_string(lapse));
      std::vector<Trial> trials;
      for (const auto& [ticks, n] : design) {
        const double x_ms = ticks * rsvp::clock::tick_ms;
        const double p = rsvp::session::report_probability(spec, x_ms);
        const long correct = std::lround(times * n * p * p);
        for (int i = 0; i < times * n; ++i) {
          trials.push_back({x_ms, i < correct});
        }
      }
      const auto fit = fit_psychometric(trials);
      ASSERT_TRUE(fit.ok()) << fit.note;
      EXPECT_NEAR(fit.threshold_ms / predicted_point_ms(spec, 0.5), 1, 0.03);
    }
  }
}

// A cell of the recovery grid: the observer, and what the fits of its
// sessions gave on one staircase.
struct Cell {
  double threshold_ms, slope, lapse;
};

struct Recovery {
  double mean_ms = 0;  // of the ok fits
  int covered = 0, ok = 0, at_bound = 0, no_fit = 0, open = 0;
  int unreported_bounds = 0;  // ok fits with a parameter at a bound that bounds_reached lacks
  int lapse_at_bound = 0;     // ok fits with lambda at its upper bound
};

bool near_bound(double v, double low, double high) {
  const double part = (v - low) / (high - low);
  return part < 0.01 || part > 0.99;
}

// An ok fit with a parameter at its bound that the fit does not name.
bool unreported_bound(const rsvp::tools::report::Fit& f) {
  const rsvp::tools::report::FitSettings s;
  const auto named = [&](const char* p) { return f.at_bound.find(p) != std::string::npos; };
  return (near_bound(f.beta, s.min_slope, s.max_slope) && !named("beta=")) ||
         (near_bound(f.lambda, 0, s.max_lapse()) && !named("lambda=")) ||
         (near_bound(std::log(f.threshold_ms), std::log(f.min_threshold_ms),
                     std::log(f.max_threshold_ms)) &&
          !named("threshold="));
}

Recovery recover(const std::string& dir, int sessions, int staircase, double point_ms,
                 const rsvp::tools::report::FitSettings& settings = {}) {
  std::vector<rsvp::tools::report::Fit> fits(sessions);
  std::vector<std::thread> workers;
  const int jobs = 2;
  for (int j = 0; j < jobs; ++j) {
    workers.emplace_back([&, j] {
      for (int k = j; k < sessions; k += jobs) {
        char name[64];
        std::snprintf(name, sizeof name, "/session-%06d.txt", k + 1);
        auto read = rsvp::experiment::read_result_file(dir + name);
        const auto& r = std::get<rsvp::experiment::ResultSession>(read);
        fits[k] = fit_psychometric(control_trials(r, staircase), settings);
      }
    });
  }
  for (auto& w : workers) {
    w.join();
  }
  Recovery out;
  for (const auto& f : fits) {
    using rsvp::tools::report::FitStatus;
    out.at_bound += f.status == FitStatus::at_bound;
    out.no_fit += f.status == FitStatus::no_fit;
    if (!f.ok()) {
      continue;
    }
    ++out.ok;
    out.mean_ms += f.threshold_ms;
    // An open end holds every threshold that way, to the bound.
    out.covered += (!f.low_ms || *f.low_ms <= point_ms) && (!f.high_ms || point_ms <= *f.high_ms);
    out.open += !f.low_ms || !f.high_ms;
    out.unreported_bounds += unreported_bound(f);
    out.lapse_at_bound += f.lambda > 0.99 * settings.max_lapse();
  }
  out.mean_ms /= out.ok;
  return out;
}

// The fewest of `n` exact 95% intervals that cover their point but with
// probability 0.005: the binomial(n, 0.95)'s 0.5% quantile. A cell of 200
// sessions has a binomial SD of 1.5 points, so a cell under this covers
// too little beyond chance (at 1%, two-sided).
int fewest_covering(int n) {
  double cdf = 0;
  for (int k = 0; k <= n; ++k) {
    cdf += std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                    k * std::log(0.95) + (n - k) * std::log(0.05));
    if (cdf > 0.005) {
      return k;
    }
  }
  return n;
}

std::string observer_text(const Cell& c) {
  char text[96];
  std::snprintf(text, sizeof text, "threshold=%g,slope=%g,lapse=%g", c.threshold_ms, c.slope,
                c.lapse);
  return text;
}

// The corners of the grid of observers, its middle, and 90 ms at slope 2
// and lapse 0.05, 200 sessions each (bench/recovery-table makes the whole
// grid): per cell and staircase the mean of the ok fits lies within 5% of
// the observer's point, no ok fit sits at a bound it does not name; over the
// cells the 95% intervals of the ok fits cover the point in 93-97.5% of
// them, on each staircase, and in no cell less often than chance allows an
// exact 95% interval (a cell's own 93-97.5% would fail one exact interval
// in ten by chance: its coverage over 200 sessions has an SD of 1.5
// points). At 90 ms, slope 2, lapse 0.05 the lapse bound from the model
// leaves fewer fits at the bound than the 0.06 it replaced, and the point
// no farther; at 45 ms and lapse 0.05 the lapse's prior brings the
// two-target mean nearer the point than the likelihood alone.
//
// Not yet within 5%: the two-target staircase of an observer at 45 ms with a
// slope of 4 and no lapse (6% below), or a lapse of 0.05 (6-7% above). That
// staircase steps once a block, so of its 30 control trials only the last
// two can lie below the point (see the test above): a session with none
// there places the threshold by extrapolation from above it (its fits 12-15%
// above the point), one with two places it in the gap between them and
// 58 ms, where the likelihood rises with the slope to its bound (8% below).
// The cell's mean is the mix of the two, and over 200 sessions it has a
// standard error of 1.1 (slope 4, no lapse) to 2.6 points (slope 2, lapse
// 0.05). These cells are held to the figures they give, so that a change
// that makes them worse is seen.
//
// The false alarms of the coverage checks, for intervals that cover exactly
// 95%: a cell under the binomial's 0.5% quantile one time in 200, so one of
// the 20 cells and staircases about one time in ten with another seed; a
// staircase's pooled coverage (about 2,000 fits, SD 0.5 points) outside
// 93-97.5% less than one time in 10,000. The seed is fixed, so a verdict is the same on
// every run.
TEST(PsychometricFit, RecoversTheObserversPointFromSimulatedSessions) {
  constexpr int sessions = 200;
  struct Row {
    Cell cell;
    double tolerance[2];  // of the mean, two-target and three-target
  };
  const Row rows[] = {
      {{45, 2, 0}, {0.05, 0.05}},     {{45, 2, 0.05}, {0.07, 0.05}},  {{45, 4, 0}, {0.07, 0.05}},
      {{45, 4, 0.05}, {0.07, 0.05}},  {{90, 3, 0.02}, {0.05, 0.05}},  {{90, 2, 0.05}, {0.05, 0.05}},
      {{150, 2, 0}, {0.05, 0.05}},    {{150, 2, 0.05}, {0.05, 0.05}}, {{150, 4, 0}, {0.05, 0.05}},
      {{150, 4, 0.05}, {0.05, 0.05}},
  };
  int covered[2] = {0, 0}, ok[2] = {0, 0};
  for (const auto& [cell, tolerance] : rows) {
    RunFixture f;
    const std::string dir = f.path("sessions");
    const auto sim = rsvp::testing::run_tool(
        rsvp::tools::simulate_main,
        {RSVP_SOURCE_DIR "/examples/trials.txt", "--observer", observer_text(cell), "--sessions",
         std::to_string(sessions), "--seed", "3141", "--jobs", "2", "--results", dir, "-o",
         f.path("batch.csv")});
    ASSERT_EQ(sim.status, 0) << sim.err;
    rsvp::session::ObserverSpec spec;
    spec.threshold_ms = cell.threshold_ms;
    spec.slope = cell.slope;
    spec.lapse = cell.lapse;
    const double point = predicted_point_ms(spec, 0.5);
    for (const int staircase : {2, 3}) {
      SCOPED_TRACE(observer_text(cell) + ", staircase " + std::to_string(staircase));
      const Recovery r = recover(dir, sessions, staircase, point);
      std::printf(
          "%s staircase %d: point %.2f mean %.2f (%+.2f%%) covered %d of %d ok, open %d; "
          "at_bound %d, no_fit %d\n",
          observer_text(cell).c_str(), staircase, point, r.mean_ms, 100 * (r.mean_ms / point - 1),
          r.covered, r.ok, r.open, r.at_bound, r.no_fit);
      EXPECT_EQ(r.ok + r.at_bound + r.no_fit, sessions);
      EXPECT_GE(r.ok, 0.75 * sessions);
      EXPECT_NEAR(r.mean_ms / point, 1, tolerance[staircase - 2]);
      EXPECT_EQ(r.unreported_bounds, 0);
      EXPECT_GE(r.covered, fewest_covering(r.ok));
      covered[staircase - 2] += r.covered;
      ok[staircase - 2] += r.ok;
      rsvp::tools::report::FitSettings flat;  // the likelihood's maximum, no prior on the lapse
      flat.lapse_prior_b = 1;
      if (cell.lapse == 0.05 && cell.threshold_ms == 90) {
        // The lapse bound from the model against the one-letter bound it
        // replaced (0.06 for the whole trial, below this observer's 0.0975),
        // both without the lapse's prior: the lapse stops at its bound less
        // often and the point is nearer.
        rsvp::tools::report::FitSettings old = flat;
        old.max_letter_lapse = 1 - std::sqrt(1 - 0.06);
        const Recovery before = recover(dir, sessions, staircase, point, old);
        const Recovery now = recover(dir, sessions, staircase, point, flat);
        std::printf(
            "  without the lapse's prior: mean %.2f (%+.2f%%), lapse at its bound in %d of %d ok "
            "fits; with the trial's lapse bounded to 0.06: mean %.2f (%+.2f%%), at its bound in "
            "%d of %d\n",
            now.mean_ms, 100 * (now.mean_ms / point - 1), now.lapse_at_bound, now.ok,
            before.mean_ms, 100 * (before.mean_ms / point - 1), before.lapse_at_bound, before.ok);
        EXPECT_LT(now.lapse_at_bound, before.lapse_at_bound);
        EXPECT_LE(std::fabs(now.mean_ms / point - 1), std::fabs(before.mean_ms / point - 1));
      }
      if (cell.lapse == 0.05 && cell.threshold_ms == 45 && staircase == 2) {
        // The lapse's prior against none: without it the lapse takes up the
        // errors of these few trials, the slope and the threshold follow, and
        // the mean is 11-14% above the point (with it, 6-7%).
        const Recovery ml = recover(dir, sessions, staircase, point, flat);
        std::printf("  without the lapse's prior: mean %.2f (%+.2f%%), at_bound %d\n", ml.mean_ms,
                    100 * (ml.mean_ms / point - 1), ml.at_bound);
        EXPECT_LT(std::fabs(r.mean_ms / point - 1), std::fabs(ml.mean_ms / point - 1));
        EXPECT_LT(r.at_bound, ml.at_bound);
      }
    }
  }
  for (const int k : {0, 1}) {
    SCOPED_TRACE("staircase " + std::to_string(k + 2));
    EXPECT_GE(covered[k], 0.93 * ok[k]);
    EXPECT_LE(covered[k], 0.975 * ok[k]);
  }
}

}  // namespace
