/*
 * Measures how fast simulated sessions run, first singly in this thread and then in batches. The
 * single sessions give the time per session and the protocol time it stands for. The batches go
 * through batch_rate, once on one thread and once on all, to show how the rate grows with threads.
 * A session that fails in any of these runs, warm-up included, clears all_complete, which makes
 * the targets unmet.
 */
#include "simulate.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "clock/tick_source.h"
#include "tools/simulate/batch.h"
#include "tools/simulate/session.h"

namespace rsvp::bench {

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Counts the CPU time of every thread in the process, so a batch's workers are included.
double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Reads the first figure, the one-minute average. It gives 0 if the file cannot be opened or
// parsed.
double load_average() {
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) {
      load = 0;
    }
    std::fclose(f);
  }
  return load;
}

struct Rate {
  double per_s, cpu_ms;  // sessions per second of wall time; CPU time per session
};

// Runs sessions 1 to the given count on a copy of the base plan. It can only turn complete false,
// so one flag can collect the outcome of several batches.
Rate batch_rate(const tools::BatchPlan& base, const tools::Fonts& fonts, long long sessions,
                int jobs, bool& complete) {
  tools::BatchPlan plan = base;
  plan.sessions = tools::SessionRange{1, sessions};
  plan.jobs = jobs;
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = cpu_seconds();
  // The first callback throws its text away, so the batch prints nothing through it.
  const auto summary = tools::run_batch(plan, fonts, {[](const std::string&) {}, {}, {}});
  const double cpu = cpu_seconds() - cpu0;
  complete = complete && summary.complete == sessions;
  const auto n = static_cast<double>(sessions);
  return Rate{n / seconds_since(t0), cpu * 1000 / n};
}

}  // namespace

SimulateFigures bench_simulate(const std::string& source, const pc::StrokeFont& stroke,
                               const pc::TextFont& text, int threads) {
  SimulateFigures f;
  const tools::Fonts fonts{stroke, text};
  tools::SessionSetup setup{source + "/examples/trials.txt", {}, 86400, ""};
  std::vector<double> ms;
  for (int i = 0; i < 50; ++i) {
    // Seeds 0 to 49 vary the observer from run to run, yet stay the same each time the benchmark
    // is run.
    setup.observer.seed = static_cast<std::uint64_t>(i);
    const auto t0 = std::chrono::steady_clock::now();
    const tools::SessionOutcome outcome = tools::simulate_session(setup, fonts);
    ms.push_back(seconds_since(t0) * 1000);
    f.all_complete = f.all_complete && outcome.status == 0;
    // Overwritten each time, so the last session's protocol time is the one that speedup() sets
    // against the median.
    f.protocol_s = static_cast<double>(clock::duration_of(outcome.ticks).count()) / 1e9;
  }
  f.session_ms = stats_of(ms);

  tools::BatchPlan plan;
  plan.trials = setup.trials;
  f.threads = threads;
  // About a second of work for each thread, so that starting and joining the
  // threads, and a thread that ends its share last, weigh little in the rate.
  f.sessions = 2000LL * threads;
  batch_rate(plan, fonts, threads, threads, f.all_complete);  // warm every thread's allocator
  // Read after the warm-up but before the timed batches, so these do not raise it themselves.
  f.load_average = load_average();
  const Rate one = batch_rate(plan, fonts, f.sessions / threads, 1, f.all_complete);
  const Rate many = batch_rate(plan, fonts, f.sessions, threads, f.all_complete);
  f.one_thread_per_s = one.per_s;
  f.one_thread_cpu_ms = one.cpu_ms;
  f.threads_per_s = many.per_s;
  f.threads_cpu_ms = many.cpu_ms;
  return f;
}

void print_simulate(std::FILE* out, const SimulateFigures& f) {
  // A failed session is flagged in the heading, since the rates below are printed either way.
  std::fprintf(out, "Simulated sessions (rsvp simulate's sessions, observer at its defaults)%s\n",
               f.all_complete ? "" : "  A SESSION FAILED");
  std::fprintf(out,
               "  one session on one core: median %.3f ms (p99 %.3f ms) for %.1f s of protocol; "
               "ratio 1 : %.0f (goal 1 : 100000)\n",
               f.session_ms.median, f.session_ms.p99, f.protocol_s, f.speedup());
  std::fprintf(out,
               "  batch: %.0f sessions/s on 1 thread, %.0f on %d threads; %.2f x one thread = "
               "%.2f x J (goal 0.8 x J)\n",
               f.one_thread_per_s, f.threads_per_s, f.threads, f.scaling(),
               f.scaling() / f.threads);
  // Threads that share nothing cost each session the same CPU time; a shortfall
  // of the wall-time ratio beside an even CPU time is other work on the machine.
  std::fprintf(out,
               "  CPU time per session: %.3f ms on 1 thread, %.3f ms on %d threads (%.2f x); "
               "load average before: %.1f on %d CPUs\n",
               f.one_thread_cpu_ms, f.threads_cpu_ms, f.threads,
               f.threads_cpu_ms / f.one_thread_cpu_ms, f.load_average, f.threads);
}

}  // namespace rsvp::bench
