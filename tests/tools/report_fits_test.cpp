// The psychometric fits: parameter recovery from simulated sessions. At
// observer thresholds 60, 90 and 120 ms (200 sessions each, fixed seeds) the
// fitted thresholds' mean lies within 5% of the point the observer's function
// predicts for the fitted criterion, and the 95% intervals cover that point in
// 90-98% of the sessions, on both staircases (the two-target one has only
// about 30 control trials a session: a fit that stops short of the maximum or
// of a profile's best makes its intervals too narrow, as a single-start fit
// did for it, with 88-90%).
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

struct Recovery {
  double mean_ms = 0;
  int covered = 0, fitted = 0, open = 0;
};

Recovery recover(const std::string& dir, int sessions, int staircase, double point_ms) {
  std::vector<std::optional<rsvp::tools::report::Fit>> fits(sessions);
  std::vector<std::thread> workers;
  const int jobs = 2;
  for (int j = 0; j < jobs; ++j) {
    workers.emplace_back([&, j] {
      for (int k = j; k < sessions; k += jobs) {
        char name[64];
        std::snprintf(name, sizeof name, "/session-%06d.txt", k + 1);
        auto read = rsvp::experiment::read_result_file(dir + name);
        const auto& r = std::get<rsvp::experiment::ResultSession>(read);
        fits[k] = fit_psychometric(control_trials(r, staircase));
      }
    });
  }
  for (auto& w : workers) {
    w.join();
  }
  Recovery out;
  for (const auto& f : fits) {
    if (!f) {
      continue;
    }
    ++out.fitted;
    out.mean_ms += f->threshold_ms;
    // An end that does not close within a factor of 8 leaves the interval
    // open on that side: it holds every threshold that way.
    out.covered +=
        (!f->low_ms || *f->low_ms <= point_ms) && (!f->high_ms || point_ms <= *f->high_ms);
    out.open += !f->low_ms || !f->high_ms;
  }
  out.mean_ms /= out.fitted;
  return out;
}

TEST(PsychometricFit, RecoversTheObserversPointFromSimulatedSessions) {
  constexpr int sessions = 200;
  for (const double threshold : {60.0, 90.0, 120.0}) {
    RunFixture f;
    const std::string dir = f.path("sessions");
    const auto sim = rsvp::testing::run_tool(
        rsvp::tools::simulate_main, {RSVP_SOURCE_DIR "/examples/trials.txt", "--observer",
                                     "threshold=" + std::to_string(static_cast<int>(threshold)),
                                     "--sessions", std::to_string(sessions), "--seed", "24",
                                     "--jobs", "2", "--results", dir, "-o", f.path("batch.csv")});
    ASSERT_EQ(sim.status, 0) << sim.err;
    rsvp::session::ObserverSpec spec;
    spec.threshold_ms = threshold;
    const double point = predicted_point_ms(spec, 0.5);
    for (const int staircase : {2, 3}) {
      SCOPED_TRACE("threshold " + std::to_string(threshold) + ", staircase " +
                   std::to_string(staircase));
      const Recovery r = recover(dir, sessions, staircase, point);
      std::printf(
          "threshold %.0f staircase %d: point %.2f mean %.2f (%.2f%%) covered %d of %d, open %d\n",
          threshold, staircase, point, r.mean_ms, 100 * (r.mean_ms / point - 1), r.covered,
          r.fitted, r.open);
      EXPECT_EQ(r.fitted, sessions);
      EXPECT_NEAR(r.mean_ms / point, 1, 0.05);
      EXPECT_GE(r.covered, 0.90 * sessions);
      EXPECT_LE(r.covered, 0.98 * sessions);
    }
  }
}

}  // namespace
