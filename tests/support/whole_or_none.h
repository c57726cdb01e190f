// The check that a tool writes its one file whole or not at all: onto a full
// device and under a small file size limit it fails, says why in one line,
// and leaves no part of the file, the earlier one kept in its backup.
#pragma once

#include <functional>
#include <string>

#include "support/run_fixture.h"
#include "support/tool_run.h"

namespace rsvp::testing {

// `write(path)` runs the tool onto `path`, a file of more than 1000 bytes;
// `cannot` begins the line that tells its failure ("rsvp: cannot write the
// trial list "), the path and the reason after it. `name`, in `f`, holds the
// earlier file.
void expect_written_whole_or_not_at_all(RunFixture& f, const std::string& name,
                                        const std::string& cannot,
                                        const std::function<ToolRun(const std::string&)>& write);

}  // namespace rsvp::testing
