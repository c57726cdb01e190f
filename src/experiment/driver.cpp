#include "experiment/driver.h"
#include "base/diagnostic.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "experiment/block.h"
#include "experiment/layout.h"
#include "experiment/records/result_file.h"
#include "experiment/run_abort.h"
#include "experiment/screens/instructions.h"
#include "experiment/trial_list.h"
#include "pc/run_ended.h"

namespace rsvp::experiment {

namespace {

// The open failures: the line on stderr, the message, one key, then the ending.
[[noreturn]] void open_failure(pc::Pc& pc, std::FILE* diagnostics, const std::string& line,
                               const std::string& text) {
  if (!line.empty()) {
    std::fprintf(diagnostics, "%s\n", line.c_str());
  }
  pc.print(text);
  pc.getch();
  throw RunAborted(RunAborted::Where::nowhere, "");
}

void pause_after_block(pc::Pc& pc, TimingLabel& label, int block, const Texts& texts) {
  pc.clrscr();
  if (block >= 0) {
    const std::string line = with_number(
        with_number(texts[TextId::block_completed], "{block}", participant_block_number(block)),
        "{blocks}", block_count);
    print_text(pc, line);
    print_text(pc, texts[TextId::please_wait]);
  }
  label.set_position(block, TimingLabel::no_position);
  label.set_phase("pause");
  pc.clock().wait_ticks(5000);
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
  if (!e.diagnostic().empty()) {
    std::fprintf(diagnostics, "%s\n", e.diagnostic().c_str());
  }
}

// Anything else that ends the run: one line on stderr.
void report_unexpected(const char* what, std::FILE* diagnostics) {
  std::fprintf(diagnostics, "%s\n", base::as_diagnostic(what, "the run failed: ").c_str());
}

void run_blocks(pc::Pc& pc, RunFiles& files, ResultFile& outfile, RunState& state,
                std::FILE* diagnostics, RunEvents& events) {
  pc.setcursortype(0);
  if (files.trials == nullptr) {
    open_failure(pc, diagnostics, files.trials_error,
                 files.trials_name + ":  (In)File Open Error.\n");
  }
  if (files.result_lines != nullptr) {
    outfile.keep_in_memory(files.result_lines);
  } else if (!outfile.is_open()) {
    open_failure(pc, diagnostics, files.results_error,
                 files.results_name + ":  (Out)File Open Error.\n");
  }
  events.run_started({files.results_backup});
  TrialListReader reader(files.trials, files.trials_name);
  BlockContext ctx{pc, reader, outfile, state, events};

  const Texts& texts = *state.texts;
  experiment::inst(pc, 1, texts);
  for (int block = first_block; block <= last_block; ++block) {
    pc.clrscr();
    do_block(ctx, block);
    pause_after_block(pc, state.label, block, texts);
  }
  pc.clrscr();
  print_text(pc, texts[TextId::complete]);
  pc.getch();
}

// While the run lasts, a window that loses the keyboard focus, and gets it
// back, says so on `diagnostics` at once, and tells `events`; so is each
// change of a page's layout told (without a line: a page's console is not
// the experimenter's).
class FocusReports {
 public:
  FocusReports(pc::Backend& backend, const RunState& state, std::FILE* diagnostics,
               RunEvents& events)
      : backend_(backend) {
    backend_.set_focus_listener([&state, diagnostics, &events](bool focused) {
      const std::string where = describe_place(state.place);
      events.focus_changed(focused, where);
      if (focused) {
        base::write_diagnostic(diagnostics, "the window has the keyboard focus again %s\n",
                               where.c_str());
      } else {
        base::write_diagnostic(
            diagnostics,
            "the window lost the keyboard focus %s; keys typed elsewhere are not "
            "seen\n",
            where.c_str());
      }
    });
    backend_.set_layout_listener([&state, &events](const pc::LayoutChange& change) {
      events.layout_changed(change, describe_place(state.place));
    });
  }
  ~FocusReports() {
    backend_.set_focus_listener({});
    backend_.set_layout_listener({});
  }
  FocusReports(const FocusReports&) = delete;
  FocusReports& operator=(const FocusReports&) = delete;

 private:
  pc::Backend& backend_;
};

}  // namespace

int run_experiment(pc::Pc& pc, RunFiles files, RunState& state, std::FILE* diagnostics,
                   RunEvents* watchers) {
  RunEvents none;
  RunEvents& events = watchers != nullptr ? *watchers : none;
  ResultFile outfile(files.results_fd, files.results_name, data_sync, files.results_sync);
  outfile.watch_lines([&events](const std::string& line) { events.line_written(line); });
  const FocusReports focus_reports(pc.backend(), state, diagnostics, events);
  Ending ending{EndingKind::complete, "", 0, 0};
  pc.clock().start_clock();
  try {
    run_blocks(pc, files, outfile, state, diagnostics, events);
    pc.clock().stop_clock();
    // Told while the result file, and with it the run's lock, is still open:
    // a run that starts on the same file must find this run's record whole.
    ending.result_lines = outfile.lines();
    events.run_ending(ending);
    events.run_ended(ending);
    outfile.close();
    return ending.status;
  } catch (const RunAborted& e) {
    report(pc, e, diagnostics);
    ending = ending_of(e);
  } catch (const pc::RunEnded& e) {
    report(pc, RunAborted(RunAborted::Where::stderr_, e.what()), diagnostics);
    ending = ending_of(e);
  } catch (const std::exception& e) {
    report_unexpected(e.what(), diagnostics);
    ending = {EndingKind::error, detail_of(e.what()), 1, 0};
  } catch (...) {
    report_unexpected("an unknown error", diagnostics);
    ending = {EndingKind::error, "an unknown error", 1, 0};
  }
  pc.clock().stop_clock();
  // The screen back to text before the watchers finish: the trace's last
  // line is this call's, and the trace is closed at the ending.
  pc.closegraph();
  ending.result_lines = outfile.lines();
  events.run_ending(ending);
  events.run_ended(ending);
  outfile.close_quietly();
  return ending.status;
}

}  // namespace rsvp::experiment
