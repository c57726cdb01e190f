// The session record's trials affected: a trial in which a frame was missed
// or the focus was lost (a window or tab in the background) is listed with
// its block and position, and no other; a focus lost before a trial and not
// back marks that trial too. A page's record (one told its layout changes)
// also says of each trial listed whether its tab was hidden, and lists the
// changes, as many as it keeps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "experiment/records/session_record.h"
#include "experiment/records/timing_log.h"
#include "support/pc_fixture.h"

namespace rsvp::experiment {
namespace {

// One trial: what happens in it (m: an onset missed, o: one on its frame,
// l: the focus lost, r: the focus back; a page's layout changes: h the tab
// hidden, v shown again, z a resize).
struct Row {
  const char* what;
  std::vector<std::string> trials;  // the events of each trial, in order
  Json affected;                    // "trials_affected"
};

// Positions from 0, as the block's presentation order and the report have them.
Json entry(int trial, int missed, bool lost) {
  return {{"block", 1}, {"trial", trial}, {"frames_missed", missed}, {"focus_lost", lost}};
}

Json page_entry(int trial, int missed, bool lost, bool hidden) {
  Json e = entry(trial, missed, lost);
  e["hidden"] = hidden;
  return e;
}

pc::LayoutChange layout(char e) {
  // A resize as the page saw it at a time of its own; the others without.
  const char* what = e == 'h' ? "hidden" : e == 'v' ? "visible" : "resize";
  return {what, e == 'z' ? "2027-01-04T15:00:00.250Z" : "", 533, 400, 1.5, false, 1};
}

Json record_of(const std::vector<std::string>& trials) {
  rsvp::testing::PcFixture f;
  TimingLog timing(
      nullptr, f.label, [] { return std::int64_t{0}; }, 16.7e6);
  SessionFacts facts;
  facts.display = {{"frame_locked", true}};
  const std::string path = ::testing::TempDir() + "trials_affected.session.json";
  SessionRecord record(path, facts, f.clock, timing, stderr, -1, RecordWrites::at_end);
  record.run_started({});
  BlockCounts counts;
  RunState state;
  const int n = static_cast<int>(trials.size());
  for (int t = 0; t < n; ++t) {
    record.trial_started(1, t);
    for (char e : trials[static_cast<std::size_t>(t)]) {
      if (e == 'm' || e == 'o') {
        clock::FrameOnset onset;
        onset.missed = e == 'm';
        timing.on_frame_onset(onset);
      } else if (e == 'l' || e == 'r') {
        record.focus_changed(e == 'r', "block 1");
      } else {
        record.layout_changed(layout(e), "block 1");
      }
    }
    record.trial_done({1, t, n, TrialType{}, {}, counts, state});
  }
  record.run_ended({});
  std::remove(path.c_str());
  return record.document();
}

Json affected_by(const std::vector<std::string>& trials) {
  return record_of(trials)["timing"]["trials_affected"];
}

TEST(TrialsAffected, EachTrialWithAMissOrALostFocusIsListed) {
  const Row rows[] = {
      {"none", {"oo", "oo", "oo"}, Json::array()},
      {"a miss", {"oo", "om", "oo"}, Json::array({entry(1, 1, false)})},
      {"two misses in one trial", {"mmo"}, Json::array({entry(0, 2, false)})},
      {"the focus lost and back within a trial",
       {"o", "olro", "o"},
       Json::array({entry(1, 0, true)})},
      {"the focus lost until a later trial",
       {"ol", "o", "ro", "o"},
       Json::array({entry(0, 0, true), entry(1, 0, true), entry(2, 0, true)})},
      {"a miss and a lost focus", {"mlr"}, Json::array({entry(0, 1, true)})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(affected_by(row.trials), row.affected);
  }
}

TEST(TrialsAffected, APagesTrialsSayWhetherTheTabWasHidden) {
  const Row rows[] = {
      {"a resize only", {"ozo", "oo"}, Json::array()},
      {"hidden and shown within a trial, its focus lost too",
       {"o", "olhvro", "o"},
       Json::array({page_entry(1, 0, true, true)})},
      {"hidden until a later trial",
       {"oh", "o", "vo"},
       Json::array({page_entry(0, 0, false, true), page_entry(1, 0, false, true),
                    page_entry(2, 0, false, true)})},
      {"a miss in a trial shown throughout",
       {"zom", "o"},
       Json::array({page_entry(0, 1, false, false)})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(affected_by(row.trials), row.affected);
  }
}

TEST(TrialsAffected, APagesLayoutChangesAreListedUpToTheBound) {
  const Json changes = record_of({"zhv"})["layout_changes"];
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[1]["what"], "hidden");
  EXPECT_EQ(changes[1]["where"], "block 1");
  EXPECT_EQ(changes[1]["device_pixel_ratio"], 1.5);
  EXPECT_EQ(changes[1]["css_width"], 533);
  EXPECT_TRUE(changes[1]["utc"].is_string());                // the record's own time of it
  EXPECT_EQ(changes[0]["utc"], "2027-01-04T15:00:00.250Z");  // the page's
  // Past the bound a change is not listed, but still marks its trial.
  const Json many = record_of({std::string(max_layout_changes, 'z'), "ho"});
  EXPECT_EQ(many["layout_changes"].size(), max_layout_changes);
  EXPECT_EQ(many["timing"]["trials_affected"], Json::array({page_entry(1, 0, false, true)}));
  // A run shown elsewhere has no such list.
  EXPECT_FALSE(record_of({"oo"}).contains("layout_changes"));
}

}  // namespace
}  // namespace rsvp::experiment
