#include "app/commands.h"

#include "tools/check/check.h"
#include "tools/export/export.h"
#include "tools/make_list/make_list.h"
#include "tools/make_texts/make_texts.h"
#include "tools/report/report.h"
#include "tools/serve/serve.h"
#include "tools/show/show.h"
#include "tools/simulate/simulate.h"

namespace rsvp::app {

namespace {

const Command command_table[] = {
    run_command,
    {"check", "check a trial list, a texts file or a study file (rsvp check --help)",
     tools::check_main},
    {"export", "write the sessions collected online as result files (rsvp export --help)",
     tools::export_main},
    {"make-list", "make a trial list (rsvp make-list --help)", tools::make_list_main},
    {"make-texts", "write the participant's texts to translate (rsvp make-texts --help)",
     tools::make_texts_main},
    {"report", "tables, BIDS files and figures from result files (rsvp report --help)",
     tools::report::report_main},
    {"simulate", "dry-run the protocol with simulated participants (rsvp simulate --help)",
     tools::simulate_main},
    {"serve", "collect sessions of the browser edition online (rsvp serve --help)",
     tools::serve_main},
    {"show", "summarise a run's session record (rsvp show RESULTS)", tools::show_main},
};

}  // namespace

std::span<const Command> commands() {
  return command_table;
}

}  // namespace rsvp::app
