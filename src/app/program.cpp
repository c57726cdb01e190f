#include "app/program.h"
#include "base/diagnostic.h"
#include "base/realtime.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/last_guard.h"
#include "app/run_files.h"
#include "app/status_line.h"
#ifdef RSVP_TEST_HOOKS
#include "app/test_hooks.h"
#endif
#include "clock/clock.h"
#include "clock/frame_clock.h"
#include "clock/frame_schedule.h"
#include "clock/tick_source.h"
#include "clock/wait_bounds.h"
#include "experiment/driver.h"
#include "experiment/records/session_record.h"
#include "experiment/records/timing_log.h"
#include "experiment/run_state.h"
#include "experiment/screens/texts_file.h"
#include "pc/backends/registry.h"
#include "pc/interrupt.h"
#include "pc/marker.h"
#include "pc/pc.h"
#include "pc/trace.h"
#include "session/observer.h"
#include "session/session.h"
#include "session/session_facts.h"
#include "session/version.h"

namespace rsvp::app {

namespace {

// The fonts, the clock's tick source, the backend and the frames, made before
// the clock starts. The window is opened before any output is touched; the
// headless backend is made once the snapshot directory is open.
struct Platform {
  pc::StrokeFont stroke_font;
  pc::TextFont text_font;
  std::unique_ptr<clock::TickSource> ticks = nullptr;
  std::unique_ptr<session::Observer> observer = nullptr;
  std::unique_ptr<pc::Backend> backend = nullptr;
  std::unique_ptr<clock::SimulatedFrameClock> simulated_frames = nullptr;
  clock::FrameClock* frames = nullptr;              // frame-locked: the display's frame clock
  clock::Refresh refresh = {};                      // and its measured period
  base::RealtimeOutcome priority = {EPERM, EPERM};  // normal until raised
};

std::unique_ptr<session::Observer> make_observer(const std::string& spec) {
  try {
    return std::make_unique<session::Observer>(session::parse_observer_spec(spec));
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(base::diagnostic(std::string("--observer: ") + e.what()));
  }
}

// Whether the run is on the virtual clock: headless, unless --realtime.
bool virtual_clock(const session::RunOptions& o) {
  return o.headless && !o.realtime;
}

[[noreturn]] void no_frame_lock(const std::string& why) {
  throw std::runtime_error(
      base::diagnostic("--frame-locked: " + why + "; frames cannot be locked"));
}

// The display's frame clock: the window's own, or for a headless run a
// simulated display on the run's time base. Nothing when there is none.
clock::FrameClock* frame_clock_of(Platform& p, const session::RunOptions& o, std::FILE* err) {
  if (o.headless) {
    p.simulated_frames = std::make_unique<clock::SimulatedFrameClock>(
        session::interval_clock(*p.ticks, virtual_clock(o)),
        std::llround(1e9 / o.refresh_hz.value_or(60)));
    // On the virtual clock the waits for frames jump to the frame, as the
    // waits for ticks jump to their end; a test build can have them step
    // tick by tick instead, the way a test shows that both give one timeline.
    bool jump_to_frames = !o.realtime;
#ifdef RSVP_TEST_HOOKS
    jump_to_frames = jump_to_frames && !test_hooks::step_frames();
#endif
    p.simulated_frames->set_time_base_ticks(jump_to_frames);
    return p.simulated_frames.get();
  }
  clock::FrameClock* frames = p.backend->frame_clock();
  if (frames == nullptr && o.frame_locked) {
    no_frame_lock(p.backend->frame_clock_missing());
  }
  if (frames == nullptr) {
    base::write_diagnostic(err,
                           "display rate not measured (%s); free-running: onsets are not locked "
                           "to frames\n",
                           p.backend->frame_clock_missing().c_str());
  }
  return frames;
}

// The display's period. A frame-locked run measures again while the frames
// come irregular, as they may while the machine or the page is busy starting:
// up to five measurements, about 10 s, before it refuses them.
clock::Refresh measure_display(clock::FrameClock& frames, clock::TickSource& ticks,
                               const session::RunOptions& o, std::FILE* err) {
  constexpr int frame_locked_measurements = 5;
  const auto hook = [] { pc::check_interrupt(); };
  if (!o.frame_locked) {
    return clock::measure_refresh(frames, ticks, hook);
  }
  return clock::measure_steady_refresh(
      frames, ticks, hook, frame_locked_measurements, [err](const clock::Refresh& r) {
        base::write_diagnostic(err,
                               "display's frames irregular (their timestamps stray by %.2f ms "
                               "RMS from a steady %.2f Hz); measuring again\n",
                               r.residual_rms_ns / 1e6, r.hz());
      });
}

// Measures the display's period and says on `err` how the stream will be
// shown. --frame-locked without a usable frame clock ends here, before any
// file is touched. A headless free-running run has no display to measure.
void set_up_frames(Platform& p, const session::RunOptions& o, std::FILE* err) {
  if (o.headless && !o.frame_locked) {
    return;
  }
  clock::FrameClock* frames = frame_clock_of(p, o, err);
  if (frames == nullptr) {
    return;
  }
  clock::Refresh r;
  try {
    r = measure_display(*frames, *p.ticks, o, err);
  } catch (const clock::FrameClockStopped& e) {
    if (o.frame_locked) {
      no_frame_lock(e.what());
    }
    base::write_diagnostic(err,
                           "display rate not measured (%s); free-running: onsets are not locked "
                           "to frames\n",
                           e.what());
    return;
  }
  const std::string problem = clock::refresh_problem(r);
  if (o.frame_locked && !problem.empty()) {
    no_frame_lock(problem);
  }
  base::write_diagnostic(err, "display %.2f Hz, measured over %d frames; ", r.hz(), r.frames);
  p.refresh = r;
  if (o.frame_locked) {
    const int letter_ticks = experiment::first_letter_ticks;
    const int shown = clock::frames_for(letter_ticks, r.period_ns);
    std::fprintf(err, "frame-locked: %d-tick (%.1f ms) letters are shown as %d frames, %.1f ms\n",
                 letter_ticks, letter_ticks * clock::tick_ms, shown, shown * r.period_ns / 1e6);
    p.frames = frames;
  } else {
    std::fprintf(err, "free-running: onsets are not locked to frames%s%s\n",
                 problem.empty() ? "" : "; ", problem.c_str());
  }
  if (virtual_clock(o)) {
    p.ticks->restart();  // the run's virtual time starts on a frame's start
  }
}

// A marker that was not asked inside, but for which the display has no room
// beside the screen's image: said once, before the run.
void say_marker_inside(const session::RunOptions& o, const pc::Backend& backend, std::FILE* err) {
  const auto m = pc::parse_marker(o.marker);
  if (!m || m->inside || backend.draws_marker()) {
    return;
  }
  const pc::DisplayInfo d = backend.display_info();
  base::write_diagnostic(err,
                         "marker: no room for its %d-pixel square beside the screen's image in "
                         "the %d x %d %s; it is drawn over the screen's corner\n",
                         m->size_px * d.scale, d.width_px, d.height_px, d.backend.c_str());
}

Platform make_platform(const session::RunOptions& o, std::FILE* err) {
  Platform p{.stroke_font = pc::StrokeFont::load(), .text_font = pc::TextFont::load()};
  if (o.headless && !o.observer.empty()) {
    p.observer = make_observer(o.observer);
  }
  if (!o.headless) {
    pc::BackendSettings settings;
    settings.window = {o.scale, o.fullscreen, o.frame_locked, pc::parse_marker(o.marker)};
    p.backend = pc::make_backend(pc::participant_backend, settings);
  }
  if (virtual_clock(o)) {
    p.ticks = std::make_unique<clock::VirtualTickSource>();
  } else {
    p.ticks = std::make_unique<clock::SteadyTickSource>();
  }
  set_up_frames(p, o, err);
  if (p.backend) {
    say_marker_inside(o, *p.backend, err);
  }
  return p;
}

// The diagnostic outputs that failed during the run, each said at once.
class DiagnosticFailures {
 public:
  explicit DiagnosticFailures(std::FILE* err) : err_(err) {}

  // Says at once that `what` ("the trace T") failed, once.
  void failed(const std::string& what, int error) {
    if (std::find(failed_.begin(), failed_.end(), what) != failed_.end()) {
      return;
    }
    base::write_diagnostic(err_, "cannot write %s: %s; the run goes on\n", what.c_str(),
                           std::strerror(error));
    failed_.push_back(what);
  }
  base::OutputWatch::Report report_for(std::string what) {
    return [this, what](int error) { failed(what, error); };
  }
  // The run's last line when a diagnostic output failed, with the status
  // and detail the ending then has.
  void finish(experiment::Ending& ending) const {
    if (failed_.empty()) {
      return;
    }
    std::string names = failed_[0];
    for (std::size_t i = 1; i < failed_.size(); ++i) {
      names += (i + 1 == failed_.size() ? " and " : ", ") + failed_[i];
    }
    const std::string line = names + " could not be written" +
                             (ending.status == 0 ? "; the result file is complete" : "");
    base::write_diagnostic(err_, "%s\n", line.c_str());
    if (ending.status == 0) {
      ending.detail = line;
    }
    ending.status = 1;
  }

 private:
  std::FILE* err_;
  std::vector<std::string> failed_;
};

// At the ordered ending, before the session record's last write: the
// diagnostic outputs are finished and closed, and a failure of one of them is
// in the ending's status, so that the record says what the run's status says.
class DiagnosticsAtEnd final : public experiment::RunEvents {
 public:
  DiagnosticsAtEnd(std::function<void()> close, DiagnosticFailures& failures)
      : close_(std::move(close)), failures_(failures) {}
  void run_ending(experiment::Ending& ending) override {
    close_();
    failures_.finish(ending);
  }

 private:
  std::function<void()> close_;
  DiagnosticFailures& failures_;
};

// What the session record says of the run before it starts.
experiment::SessionFacts run_facts(const session::RunOptions& o,
                                   const std::vector<std::string>& args, const Platform& platform,
                                   const experiment::Texts& texts) {
  std::vector<std::string> command_line = {"rsvp"};
  command_line.insert(command_line.end(), args.begin(), args.end());
  session::SessionDescription d =
      session::describe_run(o, std::move(command_line), platform.backend->display_info());
  d.refresh = platform.refresh;
  d.realtime_priority = platform.priority.scheduled();
  d.memory_locked = platform.priority.locked();
  d.texts = texts.path.empty() ? nullptr : &texts;
  return session::session_facts(d);
}

// Where the experimenter sees the run: with --quiet no transcript; on a
// terminal the status line, which the transcript and the diagnostics clear
// before they write.
struct Terminal {
  File discarded = nullptr;
  std::optional<StatusLine> status;
};

void set_up_terminal(const session::RunOptions& o, const experiment::RunState& state, Terminal& t,
                     std::FILE*& out, std::FILE*& err) {
  if (o.quiet) {
    t.discarded = File(open_discarding_stream());
    if (t.discarded) {
      out = t.discarded.get();
    }
    return;
  }
  if (is_terminal(err)) {
    t.status.emplace(err, state);
    out = t.status->guard(out);
    err = t.status->guard(err);
  }
}

int run_session(const session::RunOptions& o, const std::vector<std::string>& args,
                RunFileSet& files, Platform& platform, const experiment::Texts& texts,
                std::FILE* out, std::FILE* err, experiment::RunEvents* watcher) {
  experiment::RunState state;
  state.texts = &texts;
  Terminal terminal;
  set_up_terminal(o, state, terminal, out, err);
  DiagnosticFailures failures(err);
  // What a run shares with every headless session; what follows adds
  // what only a run of the program has: the frame schedule, the timing log's
  // file, the trace, the diagnostics' ending and the status line.
  session::Session session({.ticks = *platform.ticks,
                            .virtual_clock = virtual_clock(o),
                            .time_of_day = o.time_of_day,
                            .backend = *platform.backend,
                            .fonts = {platform.stroke_font, platform.text_font},
                            .transcript = out,
                            .observer = platform.observer.get()},
                           state);
  clock::Clock& clock = session.clock();
  pc::Pc& pc = session.pc();
  pc.set_experimenter_keys(!o.no_experimenter_keys);
  pc.set_marker(pc::parse_marker(o.marker));
  std::optional<clock::FrameSchedule> frames;
  if (platform.frames != nullptr) {
    frames.emplace(clock, *platform.frames, platform.refresh.period_ns);
#ifdef RSVP_TEST_HOOKS
    test_hooks::inject_stall(*frames);
#endif
    pc.set_frame_schedule(&*frames);
  }
  // Counts the timed intervals for the session record, and writes the timing
  // log when one was asked for. Listens first, so that its times follow the
  // clock's own reads closely.
  experiment::TimingLog& timing = session.time_intervals(
      files.timing_log(), frames ? std::optional<double>(platform.refresh.period_ns) : std::nullopt,
      failures.report_for("the timing log " + o.timing_log));
  std::optional<pc::Trace> trace;
  if (files.trace() != nullptr) {
    trace.emplace(files.trace(), clock, failures.report_for("the trace " + o.trace));
    clock.add_listener(&*trace);
    pc.set_trace(&*trace);
  }
  DiagnosticsAtEnd diagnostics_at_end(
      [&] {
        if (files.timing_log() != nullptr) {
          timing.finish(err);
        } else if (frames) {
          base::write_diagnostic(err, "frame-locked: %d frames missed of %d onsets\n",
                                 frames->misses(), frames->onsets());
        }
        files.close_diagnostics(
            [&failures](const std::string& what, int error) { failures.failed(what, error); });
      },
      failures);
  session.add_events(diagnostics_at_end);
  if (const auto name = files.session_record()) {
    session.keep_record(*name, run_facts(o, args, platform, texts), err,
                        files.take_session_record_lock());
  }
  if (terminal.status) {
    session.add_events(*terminal.status);
    pc.set_key_wait_hook([&terminal] { terminal.status->key_awaited(); });
  }
  if (watcher != nullptr) {
    session.add_events(*watcher);
  }
  return session.run(files.take_run_files(), err);
}

// At --priority realtime on the real clock, before the first screen: the
// presenting thread SCHED_FIFO, the memory locked, and the waits sleeping up
// to their last half tick so that the rest of the machine (the display server
// among it) still runs. What the system does not permit is said in one line,
// with how to permit it, and the run goes on without it.
void raise_priority(const session::RunOptions& o, Platform& p, std::FILE* err) {
  auto* steady = dynamic_cast<clock::SteadyTickSource*>(p.ticks.get());
  if (session::priority_of(o) != "realtime" || steady == nullptr) {
    return;
  }
  p.priority = base::enter_realtime();
  if (!p.priority.scheduled()) {
    base::write_diagnostic(
        err,
        "real-time priority is not permitted (%s); the run goes on at normal priority. To permit "
        "it, raise this user's rtprio limit (e.g. \"@lab - rtprio 20\" and \"@lab - memlock "
        "unlimited\" in /etc/security/limits.d/rsvp.conf) or give the program CAP_SYS_NICE and "
        "CAP_IPC_LOCK (setcap cap_sys_nice,cap_ipc_lock=ep /usr/bin/rsvp)\n",
        std::strerror(p.priority.schedule_error));
    return;
  }
  steady->sleep_before_end(clock::realtime_spin);
  if (!p.priority.locked()) {
    base::write_diagnostic(err,
                           "the memory could not be locked (%s); the run goes on at real-time "
                           "priority with pages that may fault. To permit it, raise this user's "
                           "memlock limit or give the program CAP_IPC_LOCK\n",
                           std::strerror(p.priority.lock_error));
  }
}

// The texts of --texts, each of the file's problems a line on `err` when it
// has any; the protocol's without the option.
std::optional<experiment::Texts> load_texts(const session::RunOptions& o, std::FILE* err) {
  if (o.texts.empty()) {
    return experiment::Texts::protocol();
  }
  const experiment::TextsReading r = experiment::load_texts_file(o.texts, pc::StrokeFont::load());
  for (const experiment::TextProblem& p : r.problems) {
    std::fprintf(err, "%s\n",
                 base::as_diagnostic(experiment::describe(p, "the texts file " + o.texts)).c_str());
  }
  return r.texts;
}

// Everything between the command line and the run's status; may throw.
int run_checked(const session::RunOptions& o, const std::vector<std::string>& args, std::FILE* out,
                std::FILE* err, experiment::RunEvents* watcher) {
  RunFileSet files(o);
  std::optional<std::string> refusal = files.refusal();
  if (!refusal) {
    refusal = files.open_inputs();
  }
  if (refusal) {
    std::fprintf(err, "%s\n", refusal->c_str());
    return 1;
  }
  const std::optional<experiment::Texts> texts = load_texts(o, err);
  if (!texts) {
    return 1;
  }
  std::optional<Platform> platform;
  try {
    platform.emplace(make_platform(o, err));
    pc::check_interrupt();
  } catch (const std::runtime_error& e) {
    std::fprintf(err, "%s\n", base::as_diagnostic(e.what()).c_str());
    return 1;
  }
  if (auto r = files.open_outputs(err)) {
    std::fprintf(err, "%s\n", r->c_str());
    return 1;
  }
  if (o.headless) {
    pc::BackendSettings settings;
    settings.key_source = platform->observer.get();
    settings.keys = files.keys();
    settings.snapshots = files.snapshots();
    platform->backend = pc::make_backend("headless", settings);
  }
  raise_priority(o, *platform, err);
  const int status = run_session(o, args, files, *platform, *texts, out, err, watcher);
  if (platform->priority.scheduled() || platform->priority.locked()) {
    base::leave_realtime();
  }
  return status;
}

// Everything of a run of the program, from its command line to its status.
int run_watched(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                experiment::RunEvents* watcher) {
  // Signals are caught from the start, before any file is looked at: one that
  // comes while the platform is made (fonts, window) ends the run before any
  // output is touched, with its one line.
  pc::install_interrupt_handlers();
  const ParsedCommandLine parsed = parse_command_line(args);
  if (!parsed.options) {
    std::fputs(parsed.error.c_str(), err);
    return usage_status;
  }
  const session::RunOptions& o = *parsed.options;
  if (o.help) {
    std::fputs(usage_text(), out);
    return 0;
  }
  if (o.version) {
    std::fprintf(out, "rsvp %s\n", session::version());
    return 0;
  }
  // A result file at the file size limit must fail its write, which ends the
  // run with a message, instead of killing the process. A transcript whose
  // reader has gone (a pipe) fails its writes unnoticed, as the run goes on.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // The last guard: whatever escapes ends with one line and status 1.
  try {
    return run_checked(o, args, out, err, watcher);
  } catch (...) {
    std::fputs(last_words(std::current_exception()).c_str(), err);
  }
  return 1;
}

}  // namespace

int run_program(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  return run_watched(args, out, err, nullptr);
}

int run_program(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                experiment::RunEvents& watcher) {
  return run_watched(args, out, err, &watcher);
}

}  // namespace rsvp::app
