// rsvp-browser.js: the run of the native program in the page (index.html,
// page.js), on the browser backend: the page passes the options and the two
// files of its own file system, is told each result line and each write of
// the session record as they are made, and hears of the end through exit().
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/last_guard.h"
#include "app/program.h"
#include "experiment/run_events.h"
#include "pc/backends/browser_page.h"

namespace {

// The run's outputs handed to the page, which keeps them in IndexedDB and
// sends them to the collection server.
class PageOutputs final : public rsvp::experiment::RunEvents {
 public:
  void line_written(const std::string& line) override { rsvp::pc::page::result_line(line); }
  void record_written(const std::string& text) override { rsvp::pc::page::record_written(text); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  PageOutputs outputs;
  const int status = rsvp::app::guarded_main(
      [&] { return rsvp::app::run_program(args, stdout, stderr, outputs); });
  std::fflush(nullptr);
  std::exit(status);
}
