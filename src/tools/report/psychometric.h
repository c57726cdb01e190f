// Psychometric functions fitted by maximum likelihood, in the field's
// parametrisation (psignifit, Palamedes):
//   p(x) = gamma + (1 - gamma - lambda) * F(x; alpha, beta)
// with F the Weibull core 1 - exp(-(x / alpha)^beta) (0 for x <= 0), gamma
// the guess rate (fixed), lambda the lapse rate, bounded to [0, max_lapse].
// The likelihood is binomial per trial; the fit is parametrised by the
// threshold at the criterion (the x where p = criterion), the slope beta and
// the lapse, and maximised with GSL's Nelder-Mead simplex from several starts
// (one start may stop on a ridge of these flat likelihoods). The threshold's
// 95% interval is the profile likelihood's: the thresholds whose profile
// deviance from the maximum stays within the chi-square(1) 95% point (3.841),
// each profile maximised from two starts, each end found with GSL's Brent root
// finder. Profile likelihood rather than
// a bootstrap: the staircase placed each trial by the answers before it, and
// the likelihood (and so its profile) is the same whatever rule placed the
// trials, while a parametric bootstrap at the observed durations would
// simulate a design the staircase never ran.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rsvp::tools::report {

struct Trial {
  double x_ms;
  bool correct;
};

struct FitSettings {
  double criterion = 0.5;               // the staircase's own: 2 of 4 correct leaves it where it is
  double guess = 0;                     // gamma: typing the right letters in order by chance
  double max_lapse = 0.06;              // lambda's bound
  double min_slope = 1, max_slope = 6;  // beta's bounds
};

struct Fit {
  double threshold_ms = 0;                // p(threshold) = criterion
  std::optional<double> low_ms, high_ms;  // the 95% interval; none where it does not close
  double alpha_ms = 0, beta = 0, gamma = 0, lambda = 0;
  double slope_per_ms = 0;  // dp/dx at the threshold
  double log_likelihood = 0;
  double deviance = 0;               // of the data binned by duration against the fit
  int bins = 0;                      // distinct durations
  std::optional<double> deviance_p;  // chi-square(bins - 3), where bins > 3
};

// p(x) for the fit's parameters.
double weibull_p(double x_ms, double alpha_ms, double beta, double gamma, double lambda);

// The fit, or nothing when the trials cannot give one (fewer than 2
// distinct durations, or every trial correct or every trial wrong).
std::optional<Fit> fit_psychometric(const std::vector<Trial>& trials,
                                    const FitSettings& settings = {});

}  // namespace rsvp::tools::report
