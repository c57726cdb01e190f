#include "tools/report/fits.h"

#include <gsl/gsl_cdf.h>

#include <cmath>
#include <cstdio>

#include "tools/report/figures.h"
#include "tools/report/table.h"

namespace rsvp::tools::report {

namespace {

double x_ms(const TrialRecord& t) {
  return t.lett_time_ticks * tick_ms;
}

void add_beside(Beside& b, const TrialRecord& t, const Fit* fit) {
  ++b.trials;
  b.correct += t.scores.l3 == 2 ? 1 : 0;
  if (fit != nullptr) {
    b.expected += weibull_p(x_ms(t), fit->alpha_ms, fit->beta, fit->gamma, fit->lambda);
  }
}

}  // namespace

std::vector<StaircaseFit> fit_session(const Session& s, const FitSettings& settings) {
  std::vector<StaircaseFit> fits;
  for (const int staircase : {2, 3}) {
    StaircaseFit f;
    f.staircase = staircase;
    for (const TrialRecord& t : s.result.trials) {
      if (t.condition == 'C' && t.staircase == staircase) {
        f.control.push_back({x_ms(t), t.scores.l3 == 2});
        f.control_correct += t.scores.l3 == 2 ? 1 : 0;
      }
    }
    f.control_trials = static_cast<int>(f.control.size());
    f.fit = fit_psychometric(f.control, settings);
    for (const TrialRecord& t : s.result.trials) {
      if (t.staircase == staircase && t.condition != 'C') {
        add_beside(t.condition == 'R' ? f.repetition : f.filler, t, f.fit ? &*f.fit : nullptr);
      }
    }
    for (Beside* b : {&f.repetition, &f.filler}) {
      b->expected = b->trials > 0 ? b->expected / b->trials : 0;
    }
    fits.push_back(std::move(f));
  }
  return fits;
}

std::optional<Cost> repetition_cost(const StaircaseFit& f) {
  if (!f.fit || f.repetition.trials == 0) {
    return std::nullopt;
  }
  const double rate = static_cast<double>(f.repetition.correct) / f.repetition.trials;
  const Interval ci = wilson_interval(f.repetition.correct, f.repetition.trials);
  return Cost{rate - f.repetition.expected, ci.low - f.repetition.expected,
              ci.high - f.repetition.expected};
}

Table fits_table(const std::vector<Session>& sessions,
                 const std::vector<std::vector<StaircaseFit>>& fits,
                 const std::vector<BidsLabel>& labels) {
  Table t{{"session",
           "participant",
           "staircase",
           "criterion",
           "control_trials",
           "control_correct",
           "threshold_ms",
           "threshold_low_ms",
           "threshold_high_ms",
           "alpha_ms",
           "beta",
           "gamma",
           "lambda",
           "slope_per_ms",
           "log_likelihood",
           "deviance",
           "bins",
           "deviance_p",
           "repetition_trials",
           "repetition_correct",
           "repetition_expected",
           "repetition_cost",
           "repetition_cost_low",
           "repetition_cost_high",
           "filler_trials",
           "filler_correct",
           "filler_expected"},
          {}};
  const FitSettings settings;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    for (const StaircaseFit& f : fits[i]) {
      const Fit* fit = f.fit ? &*f.fit : nullptr;
      auto of = [&](double v, int decimals) { return fit ? fixed(v, decimals) : std::string(); };
      const auto cost = repetition_cost(f);
      t.rows.push_back({sessions[i].result.name,
                        labels[i].participant,
                        std::to_string(f.staircase),
                        fixed(settings.criterion, 2),
                        std::to_string(f.control_trials),
                        std::to_string(f.control_correct),
                        of(fit ? fit->threshold_ms : 0, 3),
                        fit ? fixed(fit->low_ms, 3) : "",
                        fit ? fixed(fit->high_ms, 3) : "",
                        of(fit ? fit->alpha_ms : 0, 3),
                        of(fit ? fit->beta : 0, 4),
                        of(fit ? fit->gamma : 0, 4),
                        of(fit ? fit->lambda : 0, 4),
                        of(fit ? fit->slope_per_ms : 0, 5),
                        of(fit ? fit->log_likelihood : 0, 4),
                        of(fit ? fit->deviance : 0, 4),
                        fit ? std::to_string(fit->bins) : "",
                        fit ? fixed(fit->deviance_p, 4) : "",
                        std::to_string(f.repetition.trials),
                        std::to_string(f.repetition.correct),
                        of(f.repetition.expected, 4),
                        cost ? fixed(cost->value, 4) : "",
                        cost ? fixed(cost->low, 4) : "",
                        cost ? fixed(cost->high, 4) : "",
                        std::to_string(f.filler.trials),
                        std::to_string(f.filler.correct),
                        of(f.filler.expected, 4)});
    }
  }
  return t;
}

}  // namespace rsvp::tools::report
