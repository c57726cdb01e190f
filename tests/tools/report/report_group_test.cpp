// group.csv against an independent computation: the hand-derived run, whose
// accuracies are known by construction (block 0 all R two-target trials
// right, block 1 all R three-target wrong, block 2 all F wrong, block 3 all C
// two-target wrong), and three simulated sessions, two of them one
// participant's, mapped by --participants. The test recomputes every mean
// and interval from trials.csv with its own t quantiles.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/hand_derived_run.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/report/report.h"
#include "tools/simulate/simulate.h"

namespace {

using rsvp::testing::RunFixture;
using rsvp::testing::split_lines;

// The fields of a CSV record, RFC 4180: a quoted field may hold commas and
// doubled quotes.
std::vector<std::string> fields(std::string line) {
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The rows of a CSV (no line ends inside a field), by column name.
std::vector<std::map<std::string, std::string>> rows_of(const std::string& text) {
  const auto lines = split_lines(text);
  const auto header = fields(lines.at(0));
  std::vector<std::map<std::string, std::string>> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto cells = fields(lines[i]);
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < header.size() && c < cells.size(); ++c) {
      row[header[c]] = cells[c];
    }
    rows.push_back(row);
  }
  return rows;
}

// t(0.975, n - 1) for the group sizes of the fixture.
double t_quantile(int n) {
  return n == 2 ? 12.706204736174707 : n == 3 ? 4.302652729911275 : NAN;
}

std::string four(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", std::fabs(v) < 5e-5 ? 0.0 : v);
  return text;
}

using Tally = std::map<std::string, std::map<std::string, std::pair<int, int>>>;

// The report of the fixture: the hand-derived run as participant A, three
// simulated sessions as B (two) and C.
void make_report(RunFixture& f) {
  ASSERT_EQ(f.run(rsvp::testing::small_list(), rsvp::testing::small_keys(), 1), 0);
  const auto sim = rsvp::testing::run_tool(
      rsvp::tools::simulate_main,
      {RSVP_SOURCE_DIR "/examples/trials.txt", "--observer", "threshold=80", "--sessions", "3",
       "--seed", "5", "--results", f.path("sim"), "-o", f.path("sim.csv")});
  ASSERT_EQ(sim.status, 0) << sim.err;
  f.write("map.tsv",
          "result_file\tparticipant\tsession\nresults.txt\tA\t1\nsim/session-000001.txt\tB\t1\n"
          "sim/session-000002.txt\tB\t2\nsim/session-000003.txt\tC\t1\n");
  const auto r = rsvp::testing::run_tool(
      rsvp::tools::report::report_main,
      {f.path("results.txt"), f.path("sim/session-000001.txt"), f.path("sim/session-000002.txt"),
       f.path("sim/session-000003.txt"), "-o", f.path("out"), "--participants", f.path("map.tsv")});
  ASSERT_EQ(r.status, 0) << r.err;
}

// Pooled per participant over the main blocks: cell -> participant -> (correct, trials).
Tally pooled_cells(const std::string& trials_csv) {
  const std::map<std::string, std::string> participant_of = {
      {"results", "A"}, {"session-000001", "B"}, {"session-000002", "B"}, {"session-000003", "C"}};
  Tally cells;
  for (const auto& t : rows_of(trials_csv)) {
    if (t.at("practice") == "false") {
      auto& [k, n] =
          cells[t.at("condition") + t.at("num_targets")][participant_of.at(t.at("session"))];
      k += t.at("correct") == "true";
      ++n;
    }
  }
  return cells;
}

TEST(GroupResults, MatchAnIndependentComputationFromTheTrialsTable) {
  RunFixture f;
  make_report(f);
  if (HasFatalFailure()) {
    return;
  }
  Tally cells = pooled_cells(f.read("out/trials.csv"));
  const auto group_rows = rows_of(f.read("out/group.csv"));
  // Each participant's proportion with its Wilson 95% interval.
  for (const auto& g : group_rows) {
    if (g.at("measure") != "accuracy" || g.at("participant") == "group") {
      continue;
    }
    SCOPED_TRACE(g.at("condition") + g.at("num_targets") + " " + g.at("participant"));
    const auto [k, n] = cells.at(g.at("condition") + g.at("num_targets")).at(g.at("participant"));
    const double z = 1.959963984540054, p = static_cast<double>(k) / n;
    const double centre = (p + z * z / (2 * n)) / (1 + z * z / n);
    const double half = z / (1 + z * z / n) * std::sqrt(p * (1 - p) / n + z * z / (4.0 * n * n));
    EXPECT_EQ(g.at("n"), std::to_string(n));
    EXPECT_EQ(g.at("ci_low"), four(centre - half));
    EXPECT_EQ(g.at("ci_high"), four(centre + half));
  }
  std::map<std::string, std::map<std::string, std::string>> group;  // measure+cell -> who -> mean
  std::map<std::string, std::vector<std::string>> interval;
  for (const auto& g : group_rows) {
    group[g.at("measure") + g.at("condition") + g.at("num_targets")][g.at("participant")] =
        g.at("mean");
    if (g.at("participant") == "group") {
      interval[g.at("measure") + g.at("condition") + g.at("num_targets")] = {
          g.at("n"), g.at("ci_low"), g.at("ci_high")};
    }
  }
  // The hand-derived participant's known accuracies.
  EXPECT_EQ(group["accuracyR2"]["A"], "1.0000");
  EXPECT_EQ(group["accuracyR3"]["A"], "0.0000");
  EXPECT_EQ(group["accuracyC2"]["A"], "0.0000");
  EXPECT_EQ(group["accuracyF3"]["A"], "0.0000");
  EXPECT_EQ(group["accuracyC3"].count("A"), 0u);  // no such trials in its main blocks

  for (const auto& [cell, by] : cells) {
    SCOPED_TRACE(cell);
    std::vector<double> values;
    for (const auto& [who, kn] : by) {
      const double a = static_cast<double>(kn.first) / kn.second;
      EXPECT_EQ(group["accuracy" + cell][who], four(a)) << who;
      values.push_back(a);
    }
    double mean = 0, squares = 0;
    for (const double v : values) {
      mean += v / values.size();
    }
    for (const double v : values) {
      squares += (v - mean) * (v - mean);
    }
    const int n = static_cast<int>(values.size());
    const double half = t_quantile(n) * std::sqrt(squares / (n - 1) / n);
    EXPECT_EQ(group["accuracy" + cell]["group"], four(mean));
    // A proportion's interval is kept within 0-1.
    EXPECT_EQ(interval["accuracy" + cell],
              (std::vector<std::string>{std::to_string(n), four(std::max(0.0, mean - half)),
                                        four(std::min(1.0, mean + half))}));
  }
  // The repetition cost, R - C, of each participant with both.
  for (const char* targets : {"2", "3"}) {
    for (const auto& [who, r_kn] : cells[std::string("R") + targets]) {
      const auto c = cells[std::string("C") + targets].find(who);
      if (c != cells[std::string("C") + targets].end()) {
        EXPECT_EQ(group[std::string("repetition_costR-C") + targets][who],
                  four(static_cast<double>(r_kn.first) / r_kn.second -
                       static_cast<double>(c->second.first) / c->second.second))
            << who << " " << targets;
      }
    }
  }
}

// The thresholds per staircase from fits.csv's ok rows, each participant's
// mean and the group's, with its t interval; control_trials counts the
// session's C trials of that staircase in trials.csv, and every fit's
// function at its threshold is the criterion.
TEST(GroupResults, ThresholdRowsMatchTheFitsOfEachStaircase) {
  RunFixture f;
  make_report(f);
  if (HasFatalFailure()) {
    return;
  }
  const std::map<std::string, std::string> participant_of = {
      {"results", "A"}, {"session-000001", "B"}, {"session-000002", "B"}, {"session-000003", "C"}};
  std::map<std::string, int> c_trials;  // session + staircase -> C trials
  for (const auto& t : rows_of(f.read("out/trials.csv"))) {
    c_trials[t.at("session") + t.at("staircase")] += t.at("condition") == "C";
  }
  std::map<std::string, std::map<std::string, std::vector<double>>> ok;  // staircase -> who
  for (const auto& r : rows_of(f.read("out/fits.csv"))) {
    SCOPED_TRACE(r.at("session") + " staircase " + r.at("staircase"));
    EXPECT_EQ(r.at("control_trials"),
              std::to_string(c_trials[r.at("session") + r.at("staircase")]));
    if (r.at("fit_status") != "ok") {
      EXPECT_EQ(r.at("threshold_ms"), "");
      continue;
    }
    const double x = std::stod(r.at("threshold_ms")), alpha = std::stod(r.at("alpha_ms"));
    const double p = std::stod(r.at("gamma")) +
                     (1 - std::stod(r.at("gamma")) - std::stod(r.at("lambda"))) *
                         (1 - std::exp(-std::pow(x / alpha, std::stod(r.at("beta")))));
    EXPECT_NEAR(p, std::stod(r.at("criterion")), 2e-4);
    ok[r.at("staircase")][participant_of.at(r.at("session"))].push_back(x);
  }
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> rows;
  for (const auto& g : rows_of(f.read("out/group.csv"))) {
    if (g.at("measure") == "threshold_ms") {
      rows[g.at("staircase")][g.at("participant")] = g;
    }
  }
  for (const char* staircase : {"2", "3"}) {
    SCOPED_TRACE(std::string("staircase ") + staircase);
    std::vector<double> means;
    for (const auto& [who, values] : ok[staircase]) {
      double m = 0;
      for (const double v : values) {
        m += v / values.size();
      }
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", m);
      EXPECT_EQ(rows[staircase][who]["mean"], text) << who;
      EXPECT_EQ(rows[staircase][who]["n"], std::to_string(values.size())) << who;
      means.push_back(m);
    }
    const auto& g = rows[staircase]["group"];
    EXPECT_EQ(g.at("included"), std::to_string(means.size()));
    EXPECT_EQ(std::stoi(g.at("included")) + std::stoi(g.at("excluded")), 3);
    const int n = static_cast<int>(means.size());
    if (n >= 2) {
      double mean = 0, squares = 0;
      for (const double v : means) {
        mean += v / n;
      }
      for (const double v : means) {
        squares += (v - mean) * (v - mean);
      }
      const double half = t_quantile(n) * std::sqrt(squares / (n - 1) / n);
      EXPECT_NEAR(std::stod(g.at("mean")), mean, 6e-4);
      EXPECT_NEAR(std::stod(g.at("ci_low")), mean - half, 6e-3);
      EXPECT_NEAR(std::stod(g.at("ci_high")), mean + half, 6e-3);
    }
  }
}

}  // namespace
