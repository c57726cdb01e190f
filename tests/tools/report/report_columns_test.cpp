// The trials table's columns are described once: trials.csv's header, the
// BIDS sidecar and the manual's table of trials.csv all name the same
// columns in the same order, each with its description.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/report/bids.h"
#include "tools/report/trial_columns.h"

namespace {

using rsvp::tools::report::trial_columns;

// The column names in the first cell of each row of the manual's table of
// trials.csv (a cell may name several: "`l2`, `l3`, `s2`, `s3`").
std::vector<std::string> documented_columns() {
  std::ifstream in(RSVP_SOURCE_DIR "/docs/report.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  std::size_t at = doc.find("`trials.csv` (RFC 4180");
  at = doc.find("|---|", at);
  std::vector<std::string> names;
  for (at = doc.find('\n', at) + 1; at < doc.size() && doc[at] == '|';
       at = doc.find('\n', at) + 1) {
    const std::size_t cell_end = doc.find('|', at + 1);
    const std::string cell = doc.substr(at + 1, cell_end - at - 1);
    for (std::size_t q = cell.find('`'); q != std::string::npos; q = cell.find('`', q + 1)) {
      const std::size_t close = cell.find('`', q + 1);
      names.push_back(cell.substr(q + 1, close - q - 1));
      q = close;
    }
  }
  return names;
}

TEST(TrialColumns, TheTableTheSidecarAndTheManualNameTheSameColumns) {
  std::vector<std::string> names;
  for (const auto& c : trial_columns()) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.long_name.empty());
    EXPECT_FALSE(c.description.empty());
    EXPECT_EQ(c.description.find('{'), std::string::npos) << c.description;  // all filled in
    names.push_back(c.name);
  }
  EXPECT_EQ(documented_columns(), names);
  ASSERT_EQ(names.front(), "session");
  const std::vector<std::string> bids(names.begin() + 1, names.end());
  const auto sidecar = rsvp::tools::report::bids_sidecar(bids);
  for (const auto& c : trial_columns()) {
    if (c.name == "session") {
      continue;
    }
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sidecar.contains(c.name));
    EXPECT_EQ(sidecar[c.name]["Description"], c.description);
    EXPECT_EQ(sidecar[c.name].contains("Units"), !c.units.empty());
    EXPECT_EQ(sidecar[c.name].contains("Levels"), !c.levels.empty());
  }
  EXPECT_EQ(sidecar["lett_time_ticks"]["Units"], "ticks");
  EXPECT_EQ(sidecar["block"]["Levels"].size(), 6u);
  EXPECT_THROW(rsvp::tools::report::bids_sidecar({"no_such_column"}), std::logic_error);
}

}  // namespace
