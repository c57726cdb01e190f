// The example session of examples/: its trial list, its key script, and the
// result file of its complete headless run at --time-of-day 86400, made once
// per test process.
#pragma once

#include <string>

namespace rsvp::testing {

const std::string& example_list();
const std::string& example_answers();
// The result file of `rsvp --headless --keys answers.keys --time-of-day 86400
// trials.txt R`, run as the program's own process.
const std::string& example_results();

}  // namespace rsvp::testing
