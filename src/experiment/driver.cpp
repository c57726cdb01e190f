#include "experiment/driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "experiment/block.h"
#include "experiment/layout.h"
#include "experiment/result_file.h"
#include "experiment/run_abort.h"
#include "experiment/screens/instructions.h"
#include "experiment/trial_list.h"
#include "pc/run_ended.h"

namespace rsvp::experiment {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using InFile = std::unique_ptr<std::FILE, FileCloser>;

// fopen(name, "r"), refusing a directory, which Linux would open.
InFile open_trial_list(const std::string& name) {
  InFile file(std::fopen(name.c_str(), "r"));
  struct stat st {};
  if (file && ::fstat(fileno(file.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
    file.reset();
  }
  return file;
}

// The open failures: message, one key, then the ending.
[[noreturn]] void open_failure(pc::Pc& pc, const std::string& text) {
  pc.print(text);
  pc.getch();
  throw RunAborted(RunAborted::Where::nowhere, "");
}

void open_result_file(pc::Pc& pc, ResultFile& outfile, const std::string& name,
                      std::FILE* diagnostics) {
  std::optional<std::string> backup;
  try {
    backup = keep_backup(name);
  } catch (const std::runtime_error& e) {
    std::fprintf(diagnostics, "rsvp: %s\n", e.what());
    open_failure(pc, name + ":  (Out)File Open Error.\n");
  }
  if (!outfile.open(name)) {
    open_failure(pc, name + ":  (Out)File Open Error.\n");
  }
  if (backup) {
    std::fprintf(diagnostics, "rsvp: %s already existed; its contents are kept in %s\n",
                 name.c_str(), backup->c_str());
  }
}

void pause_after_block(pc::Pc& pc, TimingLabel& label, int block) {
  pc.clrscr();
  if (block >= 0) {
    char line[64];
    std::snprintf(line, sizeof line, "You have just completed block %d of 6.\n", block + 3);
    pc.print(line);
    pc.print("Please wait . . .\n");
  }
  label.set_position(block, TimingLabel::no_position);
  label.set_phase("pause");
  pc.clock().wait(5000);
  pc.clock().idle();
}

void report(pc::Pc& pc, const RunAborted& e, std::FILE* diagnostics) {
  switch (e.where()) {
    case RunAborted::Where::console:
      pc.print(e.what());
      break;
    case RunAborted::Where::stderr_:
      std::fprintf(diagnostics, "%s\n", e.what());
      break;
    case RunAborted::Where::nowhere:
      break;
  }
}

// While the run lasts, a window that loses the keyboard focus, and gets it
// back, says so on `diagnostics` at once.
class FocusReports {
 public:
  FocusReports(pc::Backend& backend, const RunState& state, std::FILE* diagnostics)
      : backend_(backend) {
    backend_.set_focus_listener([&state, diagnostics](bool focused) {
      const std::string where = describe(state.place);
      if (focused) {
        std::fprintf(diagnostics, "rsvp: the window has the keyboard focus again %s\n",
                     where.c_str());
      } else {
        std::fprintf(diagnostics,
                     "rsvp: the window lost the keyboard focus %s; keys typed elsewhere are not "
                     "seen\n",
                     where.c_str());
      }
    });
  }
  ~FocusReports() { backend_.set_focus_listener({}); }
  FocusReports(const FocusReports&) = delete;
  FocusReports& operator=(const FocusReports&) = delete;

 private:
  pc::Backend& backend_;
};

}  // namespace

int run_experiment(pc::Pc& pc, const std::string& trials_name, const std::string& results_name,
                   RunState& state, std::FILE* diagnostics, std::string* result_lines) {
  InFile infile;
  ResultFile outfile;
  const FocusReports focus_reports(pc.backend(), state, diagnostics);
  pc.clock().start_clock();
  try {
    pc.setcursortype(0);
    infile = open_trial_list(trials_name);
    if (!infile) {
      open_failure(pc, trials_name + ":  (In)File Open Error.\n");
    }
    if (result_lines != nullptr) {
      outfile.keep_in_memory(result_lines);
    } else {
      open_result_file(pc, outfile, results_name, diagnostics);
    }
    TrialListReader reader(infile.get(), trials_name);
    BlockContext ctx{pc, reader, outfile, state};

    experiment::inst(pc, 1);
    for (int block = first_block; block <= last_block; ++block) {
      pc.clrscr();
      do_block(ctx, block);
      pause_after_block(pc, state.label, block);
    }
    pc.clrscr();
    pc.print("This experiment is complete.  Thank you for your participation.\n");
    pc.getch();
    infile.reset();
    outfile.close();
    pc.clock().stop_clock();
    return 0;
  } catch (const RunAborted& e) {
    report(pc, e, diagnostics);
  } catch (const pc::RunEnded& e) {
    report(pc, RunAborted(RunAborted::Where::stderr_, e.what()), diagnostics);
  }
  pc.clock().stop_clock();
  infile.reset();
  outfile.close_quietly();
  pc.closegraph();
  return 1;
}

}  // namespace rsvp::experiment
