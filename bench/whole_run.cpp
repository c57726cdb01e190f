#include "whole_run.h"

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <tuple>
#include <utility>
#include <vector>

#include "app/program.h"
#include "base/files.h"
#include "clock/wait_bounds.h"
#include "experiment/records/timing_log_reader.h"

namespace rsvp::bench {

namespace {

int run_once(const std::string& source, const std::string& dir, const std::string& timing_log,
             bool frame_locked = false) {
  std::vector<std::string> args = {"--headless", "--keys", source + "/examples/answers.keys",
                                   "--time-of-day", "86400"};
  if (frame_locked) {
    args.push_back("--frame-locked");
  }
  if (!timing_log.empty()) {
    args.insert(args.end(), {"--timing-log", timing_log});
  }
  args.insert(args.end(), {source + "/examples/trials.txt", dir + "/results.txt"});
  std::filesystem::remove(dir + "/results.txt");
  std::FILE* out = std::fopen("/dev/null", "w");
  std::FILE* err = std::tmpfile();
  const int status = app::run_program(args, out, err);
  std::fclose(out);
  std::fclose(err);
  return status;
}

// The end of the last timed interval: on the virtual clock key waits take no
// time, so that is the duration of the protocol's timeline.
double protocol_seconds(const std::string& timing_log) {
  const auto log =
      experiment::parse_timing_log_rows(base::read_whole(timing_log).text.value_or(""));
  return log && !log->rows.empty() ? log->rows.back().end_us / 1e6 : 0.0;
}

std::int64_t thread_cpu_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The wall and CPU times of `reps` runs; frame-locked ones jump through the
// frames, or with `step` poll tick by tick as they did before.
std::pair<Stats, Stats> timed_runs(const std::string& source, const std::string& dir, int reps,
                                   bool frame_locked, bool step, int& status) {
  ::setenv("RSVP_TEST_STEP_FRAMES", step ? "1" : "0", 1);
  std::vector<double> wall_ms, cpu_ms;
  for (int i = 0; i < reps; ++i) {
    const std::int64_t t0 = clock::monotonic_raw_ns();
    const std::int64_t c0 = thread_cpu_ns();
    status |= run_once(source, dir, "", frame_locked);
    cpu_ms.push_back(static_cast<double>(thread_cpu_ns() - c0) / 1e6);
    wall_ms.push_back(static_cast<double>(clock::monotonic_raw_ns() - t0) / 1e6);
  }
  ::unsetenv("RSVP_TEST_STEP_FRAMES");
  return {stats_of(wall_ms), stats_of(cpu_ms)};
}

}  // namespace

WholeRunFigures bench_whole_run(const std::string& source, int reps) {
  WholeRunFigures f;
  char tmpl[] = "/tmp/rsvp-bench-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
  std::tie(f.wall_ms, f.cpu_ms) = timed_runs(source, dir, reps, false, false, f.status);
  std::tie(f.locked_ms, f.locked_cpu_ms) = timed_runs(source, dir, reps, true, false, f.status);
  std::tie(f.locked_stepped_ms, f.locked_stepped_cpu_ms) =
      timed_runs(source, dir, reps, true, true, f.status);
  f.status |= run_once(source, dir, dir + "/timing.csv");
  f.protocol_s = protocol_seconds(dir + "/timing.csv");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return f;
}

void print_whole_run(std::FILE* out, const WholeRunFigures& f) {
  std::fprintf(out, "A whole headless run of examples/trials.txt (virtual clock, %zu runs)%s\n",
               f.wall_ms.n, f.status != 0 ? "  RUN FAILED" : "");
  std::fprintf(out, "  wall time median %.1f ms (max %.1f ms); protocol %.1f s; ratio 1 : %.0f\n",
               f.wall_ms.median, f.wall_ms.max, f.protocol_s,
               f.protocol_s * 1000.0 / f.wall_ms.median);
  std::fprintf(out,
               "  CPU time median: free-running %.1f ms; frame-locked on the simulated 60 Hz "
               "display %.1f ms (%.2f x), stepping tick by tick through each frame %.1f ms "
               "(%.2f x)\n",
               f.cpu_ms.median, f.locked_cpu_ms.median, f.locked_cpu_ms.median / f.cpu_ms.median,
               f.locked_stepped_cpu_ms.median, f.locked_stepped_cpu_ms.median / f.cpu_ms.median);
  std::fprintf(out,
               "  wall time median: frame-locked %.1f ms, stepping %.1f ms (the rest is the "
               "result file's syncs)\n",
               f.locked_ms.median, f.locked_stepped_ms.median);
}

}  // namespace rsvp::bench
