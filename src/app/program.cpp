#include "app/program.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/command_line.h"
#include "clock/clock.h"
#include "clock/tick_source.h"
#include "clock/wait_bounds.h"
#include "experiment/driver.h"
#include "experiment/timing_log.h"
#include "pc/backends/headless.h"
#include "pc/backends/sdl_backend.h"
#include "pc/interrupt.h"
#include "pc/observer.h"
#include "pc/pc.h"
#include "pc/trace.h"

namespace rsvp::app {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr && f != stdin) {
      std::fclose(f);
    }
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_or_throw(const std::string& name, const char* mode, const char* what) {
  if (name == "-" && mode[0] == 'r') {
    return File(stdin);
  }
  File f(std::fopen(name.c_str(), mode));
  if (!f) {
    throw std::runtime_error(std::string("rsvp: cannot open the ") + what + " " + name + ": " +
                             std::strerror(errno));
  }
  return f;
}

void make_snapshot_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::runtime_error("rsvp: cannot create the snapshot directory " + dir + ": " +
                             std::strerror(errno));
  }
}

// Everything a run needs besides the two files, made before the clock starts.
struct Platform {
  pc::StrokeFont stroke_font;
  pc::TextFont text_font;
  File keys = nullptr;
  File trace_file = nullptr;
  File timing_file = nullptr;
  std::unique_ptr<clock::TickSource> ticks = nullptr;
  std::unique_ptr<pc::Observer> observer = nullptr;
  std::unique_ptr<pc::Backend> backend = nullptr;
};

std::unique_ptr<pc::Observer> make_observer(const std::string& spec) {
  try {
    return std::make_unique<pc::Observer>(pc::parse_observer_spec(spec));
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(std::string("rsvp: --observer: ") + e.what());
  }
}

Platform make_platform(const Options& o) {
  Platform p{.stroke_font = pc::StrokeFont::load(), .text_font = pc::TextFont::load()};
  if (o.headless) {
    if (!o.observer.empty()) {
      p.observer = make_observer(o.observer);
    } else {
      p.keys = open_or_throw(o.keys, "r", "key script");
    }
    if (!o.snapshots.empty()) {
      make_snapshot_dir(o.snapshots);
    }
    if (p.observer) {
      p.backend = std::make_unique<pc::HeadlessBackend>(*p.observer, o.snapshots);
    } else {
      p.backend = std::make_unique<pc::HeadlessBackend>(p.keys.get(), o.snapshots);
    }
  } else {
    p.backend = pc::make_sdl_backend({o.scale, o.fullscreen});
  }
  if (!o.trace.empty()) {
    p.trace_file = open_or_throw(o.trace, "w", "trace file");
  }
  if (!o.timing_log.empty()) {
    p.timing_file = open_or_throw(o.timing_log, "w", "timing log");
  }
  if (o.headless && !o.realtime) {
    p.ticks = std::make_unique<clock::VirtualTickSource>();
  } else {
    p.ticks = std::make_unique<clock::SteadyTickSource>();
  }
  return p;
}

// The clock that judges the timed intervals: CLOCK_MONOTONIC_RAW in real time,
// the virtual clock itself in a virtual-clock run, whose timeline is exact.
experiment::TimingLog::Now timing_clock(const Options& o, clock::TickSource& ticks) {
  if (o.headless && !o.realtime) {
    return [&ticks] { return clock::duration_of(ticks.now()).count(); };
  }
  return clock::monotonic_raw_ns;
}

}  // namespace

int run_program(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const ParsedCommandLine parsed = parse_command_line(args);
  if (!parsed.options) {
    std::fputs(parsed.error.c_str(), err);
    return 1;
  }
  const Options& o = *parsed.options;
  if (o.help) {
    std::fputs(usage_text(), out);
    return 0;
  }
  // Signals are caught from the start: one that comes while the platform is
  // made (fonts, window) ends the run before either file is touched.
  pc::install_interrupt_handlers();
  // A result file at the file size limit must fail its write, which ends the
  // run with a message, instead of killing the process. A transcript whose
  // reader has gone (a pipe) fails its writes unnoticed, as the run goes on.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::optional<Platform> platform;
  try {
    platform.emplace(make_platform(o));
    pc::check_interrupt();
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    std::fprintf(err, "%s%s\n", what.rfind("rsvp: ", 0) == 0 ? "" : "rsvp: ", what.c_str());
    return 1;
  }
  clock::Clock clock(*platform->ticks, o.time_of_day);
  pc::Pc pc(*platform->backend, clock, platform->stroke_font, platform->text_font, out);
  if (platform->observer) {
    pc.add_watcher(platform->observer.get());
  }
  experiment::RunState state;
  std::optional<experiment::TimingLog> timing;
  if (platform->timing_file) {
    // Listens first, so that its times follow the clock's own reads closely.
    timing.emplace(platform->timing_file.get(), state.label, timing_clock(o, *platform->ticks));
    clock.add_listener(&*timing);
  }
  std::optional<pc::Trace> trace;
  if (platform->trace_file) {
    trace.emplace(platform->trace_file.get(), clock);
    clock.add_listener(&*trace);
    pc.set_trace(&*trace);
  }
  pc::Backend& backend = *platform->backend;
  clock.set_poll_hook(pc::poll_hook(backend, pc.keys()));
  const int status = experiment::run_experiment(pc, o.trials, o.results, state, err);
  if (timing) {
    timing->finish(err);
  }
  return status;
}

}  // namespace rsvp::app
