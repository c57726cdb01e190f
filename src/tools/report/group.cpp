// The group results over participants (group.csv).
#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/report/figures.h"
#include "tools/report/fits.h"
#include "tools/report/table.h"

namespace rsvp::tools::report {

namespace {

// Who is in a group row: the participants with a value, and those left out
// and why ("p03: ceiling; p05: at_bound threshold_min").
struct Membership {
  int included = 0, excluded = 0;
  std::string why;
};

struct GroupRows {
  Table& table;
  void add(const std::string& measure, const std::string& condition, const std::string& targets,
           const std::string& staircase, const std::string& participant, const Mean& m,
           int decimals, const Membership& who = {}) {
    const bool any = m.n > 0;
    table.rows.push_back({measure, condition, targets, staircase, participant, std::to_string(m.n),
                          any ? fixed(m.mean, decimals) : "", m.low ? fixed(*m.low, decimals) : "",
                          m.high ? fixed(*m.high, decimals) : "", std::to_string(who.included),
                          std::to_string(who.excluded), who.why});
  }
  // One row per participant with a value (and, for the thresholds, one per
  // participant without, saying why), then the group's row.
  void add_all(const std::string& measure, const std::string& condition, const std::string& targets,
               const std::string& staircase, const std::vector<ParticipantValue>& each,
               int decimals, bool proportion) {
    std::vector<double> values;
    Membership group;
    for (const ParticipantValue& v : each) {
      if (v.value) {
        add(measure, condition, targets, staircase, v.participant, *v.value, decimals,
            {1, 0, v.why});
        values.push_back(v.value->mean);
        ++group.included;
      } else if (!v.why.empty()) {
        add(measure, condition, targets, staircase, v.participant, Mean{}, decimals, {0, 1, v.why});
        ++group.excluded;
        group.why += (group.why.empty() ? "" : "; ") + v.participant + ": " + v.why;
      }
    }
    Mean m = mean_of(values);
    if (proportion) {
      // A proportion's interval stays within 0-1.
      m.low = m.low ? std::optional<double>(std::max(0.0, *m.low)) : std::nullopt;
      m.high = m.high ? std::optional<double>(std::min(1.0, *m.high)) : std::nullopt;
    }
    add(measure, condition, targets, staircase, "group", m, decimals, group);
  }
};

Mean single(double value, int n) {
  return Mean{n, value, std::nullopt, std::nullopt};
}

// A proportion of one participant: its rate with the Wilson 95% interval.
std::optional<Mean> proportion(int correct, int trials) {
  if (trials == 0) {
    return std::nullopt;
  }
  const Interval ci = wilson_interval(correct, trials);
  return Mean{trials, static_cast<double>(correct) / trials, ci.low, ci.high};
}

// Why a fit is not in the group threshold: "ceiling", "at_bound threshold_min".
std::string left_out(const Fit& fit) {
  return fit.status == FitStatus::no_fit ? fit.reason
                                         : std::string(status_name(fit.status)) + " " + fit.reason;
}

}  // namespace

Mean mean_of(const std::vector<double>& values) {
  Mean m;
  m.n = static_cast<int>(values.size());
  if (m.n == 0) {
    return m;
  }
  for (const double v : values) {
    m.mean += v / m.n;
  }
  if (m.n >= 2) {
    double squares = 0;
    for (const double v : values) {
      squares += (v - m.mean) * (v - m.mean);
    }
    const double half = gsl_cdf_tdist_Pinv(0.975, m.n - 1) * std::sqrt(squares / (m.n - 1) / m.n);
    m.low = m.mean - half;
    m.high = m.mean + half;
  }
  return m;
}

std::vector<std::pair<std::string, std::vector<std::size_t>>> participants_of(
    const std::vector<BidsLabel>& labels) {
  std::vector<std::pair<std::string, std::vector<std::size_t>>> out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const auto& p) { return p.first == labels[i].participant; });
    if (it == out.end()) {
      out.push_back({labels[i].participant, {}});
      it = out.end() - 1;
    }
    it->second.push_back(i);
  }
  return out;
}

std::optional<double> cell_accuracy(const std::vector<Session>& sessions,
                                    const std::vector<std::size_t>& of, const GroupCell& cell) {
  const CellCount c = cell_count(sessions, of, cell);
  return c.trials > 0 ? std::optional<double>(static_cast<double>(c.correct) / c.trials)
                      : std::nullopt;
}

CellCount cell_count(const std::vector<Session>& sessions, const std::vector<std::size_t>& of,
                     const GroupCell& cell) {
  int trials = 0, correct = 0;
  for (const std::size_t i : of) {
    for (const TrialRecord& t : sessions[i].result.trials) {
      if (!is_practice(t.block) && t.condition == cell.condition &&
          num_targets(sessions[i], t) == cell.targets) {
        ++trials;
        correct += t.scores.l3 == 2 ? 1 : 0;
      }
    }
  }
  return {correct, trials};
}

Table group_table(const std::vector<Session>& sessions,
                  const std::vector<std::vector<StaircaseFit>>& fits,
                  const std::vector<BidsLabel>& labels) {
  Table t{{"measure", "condition", "num_targets", "staircase", "participant", "n", "mean", "ci_low",
           "ci_high", "included", "excluded", "excluded_why"},
          {}};
  GroupRows rows{t};
  const auto participants = participants_of(labels);
  for (const GroupCell& cell : group_cells) {
    std::vector<ParticipantValue> each;
    for (const auto& [participant, of] : participants) {
      const CellCount c = cell_count(sessions, of, cell);
      each.push_back({participant, proportion(c.correct, c.trials), ""});
    }
    rows.add_all("accuracy", std::string(1, cell.condition), std::to_string(cell.targets), "", each,
                 4, true);
  }
  for (const int targets : {2, 3}) {
    std::vector<ParticipantValue> each;
    for (const auto& [participant, of] : participants) {
      const auto r = cell_accuracy(sessions, of, {'R', targets});
      const auto c = cell_accuracy(sessions, of, {'C', targets});
      each.push_back(
          {participant, r && c ? std::optional<Mean>(single(*r - *c, 1)) : std::nullopt, ""});
    }
    rows.add_all("repetition_cost", "R-C", std::to_string(targets), "", each, 4, false);
  }
  for (const std::size_t k : {0u, 1u}) {
    std::vector<ParticipantValue> each;
    for (const auto& [participant, of] : participants) {
      each.push_back(participant_threshold(participant, sessions, fits, of, k));
    }
    rows.add_all("threshold_ms", "C", "", std::to_string(k == 0 ? 2 : 3), each, 3, false);
  }
  return t;
}

ParticipantValue participant_threshold(const std::string& participant,
                                       const std::vector<Session>& sessions,
                                       const std::vector<std::vector<StaircaseFit>>& fits,
                                       const std::vector<std::size_t>& of, std::size_t staircase) {
  std::vector<double> thresholds;
  std::string why;
  for (const std::size_t i : of) {
    const Fit& fit = fits[i][staircase].fit;
    if (fit.ok()) {
      thresholds.push_back(fit.threshold_ms);
    } else {
      why += (why.empty() ? "" : " and ") +
             (of.size() > 1 ? sessions[i].result.name + " " : std::string()) + left_out(fit);
    }
  }
  const Mean m = mean_of(thresholds);
  return {participant, m.n > 0 ? std::optional<Mean>(single(m.mean, m.n)) : std::nullopt, why};
}

std::string language_of(const Session& s) {
  return s.record && !s.record->said.language.empty() ? s.record->said.language : "en";
}

std::optional<Table> group_by_language_table(const std::vector<Session>& sessions,
                                             const std::vector<std::vector<StaircaseFit>>& fits,
                                             const std::vector<BidsLabel>& labels) {
  std::vector<std::string> languages;  // in the order first seen
  for (const Session& s : sessions) {
    if (std::find(languages.begin(), languages.end(), language_of(s)) == languages.end()) {
      languages.push_back(language_of(s));
    }
  }
  if (languages.size() < 2) {
    return std::nullopt;
  }
  Table out;
  for (const std::string& language : languages) {
    std::vector<Session> of_sessions;
    std::vector<std::vector<StaircaseFit>> of_fits;
    std::vector<BidsLabel> of_labels;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      if (language_of(sessions[i]) == language) {
        of_sessions.push_back(sessions[i]);
        of_fits.push_back(fits[i]);
        of_labels.push_back(labels[i]);
      }
    }
    Table t = group_table(of_sessions, of_fits, of_labels);
    if (out.columns.empty()) {
      out.columns = t.columns;
      out.columns.insert(out.columns.begin(), "language");
    }
    for (std::vector<std::string>& row : t.rows) {
      row.insert(row.begin(), language);
      out.rows.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace rsvp::tools::report
