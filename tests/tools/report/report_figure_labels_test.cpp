// The figures' labels, as the plotting code places them: on every figure of
// a report of awkward sessions (an observer at 45 ms, whose counts crowd at
// the same durations on both staircases, every control trial right, a
// session cut short), no label overlaps another label or a marker, and none
// reaches past the plot's edge; the summary page says what the fits found.
#include <gtest/gtest.h>

#include <plplot/plstream.h>

#include <string>
#include <variant>
#include <vector>

#include "experiment/records/result_reader.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/report/bids_labels.h"
#include "tools/report/figures.h"
#include "tools/report/fits.h"
#include "tools/report/plot_parts.h"
#include "tools/simulate/simulate.h"

namespace {

using namespace rsvp::tools::report;

bool overlap(const LabelBox& a, const LabelBox& b) {
  return a.x0_mm < b.x1_mm && b.x0_mm < a.x1_mm && a.y0_mm < b.y1_mm && b.y0_mm < a.y1_mm;
}

std::vector<Session> sessions_of(rsvp::testing::RunFixture& f) {
  const auto simulate = [&](const std::string& observer, const std::string& dir, int n) {
    const auto sim = rsvp::testing::run_tool(
        rsvp::tools::simulate_main, {RSVP_SOURCE_DIR "/examples/trials.txt", "--observer", observer,
                                     "--sessions", std::to_string(n), "--seed", "3141", "--results",
                                     f.path(dir), "-o", f.path(dir + ".csv")});
    EXPECT_EQ(sim.status, 0) << sim.err;
  };
  simulate("threshold=45,slope=2,lapse=0.05", "low", 6);
  simulate("guess=1,lapse=0", "ceiling", 1);
  std::vector<std::string> paths;
  for (int i = 1; i <= 6; ++i) {
    paths.push_back(f.path("low/session-00000" + std::to_string(i) + ".txt"));
  }
  paths.push_back(f.path("ceiling/session-000001.txt"));
  const std::string whole = f.read("low/session-000001.txt");
  std::size_t at = 0;
  for (int line = 0; line < 79; ++line) {
    at = whole.find('\n', at) + 1;
  }
  f.write("cut.txt", whole.substr(0, at));
  paths.push_back(f.path("cut.txt"));
  std::vector<Session> sessions;
  for (const std::string& path : paths) {
    auto read = rsvp::experiment::read_result_file(path);
    std::vector<std::string> warnings;
    sessions.push_back(
        gather_session(std::get<rsvp::experiment::ResultSession>(std::move(read)), warnings));
  }
  return sessions;
}

TEST(FigureLabels, NoneOverlapsAnotherOrAMarkerOrTheEdge) {
  rsvp::testing::RunFixture f;
  const std::vector<Session> sessions = sessions_of(f);
  ASSERT_FALSE(HasFailure());
  std::vector<std::vector<StaircaseFit>> fits;
  std::vector<BidsLabel> labels;
  for (const Session& s : sessions) {
    fits.push_back(fit_session(s));
    labels.push_back(label_from_file_name(s.result.path));
  }
  const Analysis analysis{fits, labels};
  int labelled = 0;
  for (const Figure& figure : make_figures(sessions, analysis)) {
    SCOPED_TRACE(figure.name);
    plstream p;
    p.sdev("svgcairo");
    p.sfnam(f.path("figure.svg").c_str());
    p.spage(0, 0, 1200, 800, 0, 0);
    p.init();
    p.adv(0);
    figure.draw(p);
    const LabelBox area = placed_area();
    const std::vector<LabelBox>& boxes = placed_labels();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].text.empty()) {
        continue;  // a marker
      }
      ++labelled;
      SCOPED_TRACE(boxes[i].text);
      EXPECT_GE(boxes[i].x0_mm, area.x0_mm);
      EXPECT_LE(boxes[i].x1_mm, area.x1_mm);
      EXPECT_GE(boxes[i].y0_mm, area.y0_mm);
      EXPECT_LE(boxes[i].y1_mm, area.y1_mm);
      for (std::size_t j = 0; j < boxes.size(); ++j) {
        EXPECT_TRUE(i == j || !overlap(boxes[i], boxes[j]))
            << "overlaps " << (boxes[j].text.empty() ? "a marker" : boxes[j].text);
      }
    }
  }
  EXPECT_GT(labelled, 50);  // the fit figures' counts and the accuracy figures' n
  // The summary page says what each session's fits found.
  std::string summary;
  for (const auto& page : summary_pages(sessions, &fits)) {
    for (const std::string& line : page) {
      summary += line + "\n";
    }
  }
  EXPECT_NE(summary.find("fits: two-target no_fit (ceiling); three-target no_fit (ceiling)"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("fits: two-target no_fit (too_few_trials)"), std::string::npos);
}

}  // namespace
