// The files of a study's export, made once for `rsvp export` (which writes
// them into its directory) and for the dashboard's download (which zips
// them): NAME.txt holds a session's result lines exactly as they were sent,
// NAME.txt.session.json the last record the page sent made the export's
// (every path in it the server's own fact, a "collection" object added), and
// export.csv lists the sessions with the store's verdict on each.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "experiment/records/session_record.h"
#include "study/store.h"
#include "study/study.h"

namespace rsvp::study {

inline constexpr const char* export_index_name = "export.csv";

// Takes one file of the export; a failure's text ends the export.
using PutFile =
    std::function<std::optional<std::string>(const std::string& name, const std::string& text)>;
// Says a session done: its result file's path, its line count and state.
using SessionDone =
    std::function<void(const std::string& results, std::size_t lines, const std::string& state)>;

// Makes the export's files of the study's sessions, each handed to `put` in
// turn (export.csv last); `dir` is the directory the records name their
// files in. Preview sessions are left out unless `previews`; then their
// records' "collection" says "preview": true. The first failure of `put`, or
// none.
std::optional<std::string> make_export(const Study& s, Store& store, const std::string& dir,
                                       bool previews, const PutFile& put,
                                       const SessionDone& done = {});

}  // namespace rsvp::study
