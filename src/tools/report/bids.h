// BIDS behavioural files: for each session sub-<label>_task-rsvp[_run-<n>]_beh.tsv
// (the columns of trials.csv without `session`, "n/a" for an empty cell) and
// its JSON sidecar describing every column (LongName, Description, Levels for
// the categorical ones, Units for the measured ones), written into
// DIR/sub-<label>/beh/ so that the folder drops into a BIDS dataset as it is.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/report/tidy.h"

namespace rsvp::tools::report {

// A BIDS label: letters and digits only, not empty.
bool is_bids_label(const std::string& label);

// The sidecar for the given columns; throws std::logic_error for a column it
// cannot describe, so that no column is ever left undescribed.
nlohmann::ordered_json bids_sidecar(const std::vector<std::string>& columns);

// Writes the files of every session under `dir`; returns the paths written.
// Throws std::runtime_error when a file cannot be written.
std::vector<std::string> write_bids(const std::vector<Session>& sessions, const std::string& dir,
                                    const std::string& subject);

}  // namespace rsvp::tools::report
