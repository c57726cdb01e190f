#include "waits.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "clock/clock.h"
#include "clock/tick_source.h"
#include "clock/wait_bounds.h"
#include "pc/interrupt.h"
#include "watched_ticks.h"

namespace rsvp::bench {

namespace {

using std::chrono::steady_clock;

enum Way { ours, sleep_for, sleep_spin, ways };
constexpr std::array<const char*, ways> way_names = {"rsvp wait", "sleep_for", "sleep+spin"};
constexpr std::array<std::int16_t, 4> wait_ticks = {17, 160, 500, 1000};

struct Task {
  int way;
  int n_index;
};

struct Measured {
  double ns;
  double last_poll_gap_ns;  // ours: the poll that ended it after the one before
};

// One wait, measured from its start to just after it ends. Ours starts when
// the reset reads the clock; the judge reads its clock right after that
// read, as it does right after the poll that ends the wait, so that the two
// lags cancel.
Measured timed_wait(int way, std::int16_t n, clock::Clock& clock, const WatchedTicks& ticks) {
  const auto nominal = clock::duration_of(n);
  if (way == ours) {
    clock.reset();
  }
  const std::int64_t t0 = clock::monotonic_raw_ns();
  if (way == ours) {
    clock.wait_while_below(n);
  } else if (way == sleep_for) {
    std::this_thread::sleep_for(nominal);
  } else {
    const auto deadline = steady_clock::now() + nominal;
    std::this_thread::sleep_until(deadline - std::chrono::milliseconds(1));
    while (steady_clock::now() < deadline) {
    }
  }
  const auto ns = static_cast<double>(clock::monotonic_raw_ns() - t0);
  return {ns, way == ours ? static_cast<double>(ticks.last_gap_ns()) : 0.0};
}

using Durations = std::array<std::array<std::vector<Measured>, wait_ticks.size()>, ways>;

// A thread's share of the waits in a random order, each after a random delay
// of up to one tick so that its reset falls at an arbitrary phase of a tick.
void run_share(int thread, std::vector<Task> tasks, Durations& out) {
  std::mt19937 random(1234u + static_cast<unsigned>(thread));
  std::shuffle(tasks.begin(), tasks.end(), random);
  std::uniform_int_distribution<int> phase_us(0, 1191);
  WatchedTicks ticks;
  clock::Clock clock(ticks, 0);
  clock.set_poll_hook(pc::check_interrupt);  // what the headless program polls
  clock.start_clock();
  for (const Task& t : tasks) {
    std::this_thread::sleep_for(std::chrono::microseconds(phase_us(random)));
    out[t.way][t.n_index].push_back(timed_wait(t.way, wait_ticks[t.n_index], clock, ticks));
  }
}

int thread_count(const WaitOptions& o) {
  if (o.threads > 0) {
    return o.threads;
  }
  // A third of the threads spin at a time on average; keep them well below the CPUs.
  const int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::clamp(2 * (cpus - 1), 3, 12);
}

// The poll period of our wait: a tick source that notes when it is read.
class NotedTicks final : public clock::TickSource {
 public:
  NotedTicks() { reads_.reserve(1 << 20); }
  std::int64_t now() override {
    if (reads_.size() < reads_.capacity()) {
      reads_.push_back(clock::monotonic_raw_ns());
    }
    return steady_.now();
  }
  void restart() override { steady_.restart(); }
  std::vector<std::int64_t>& reads() { return reads_; }

 private:
  clock::SteadyTickSource steady_;
  std::vector<std::int64_t> reads_;
};

Stats poll_period() {
  NotedTicks ticks;
  clock::Clock clock(ticks, 0);
  clock.set_poll_hook(pc::check_interrupt);
  clock.start_clock();
  clock.reset();
  ticks.reads().clear();
  clock.wait_while_below(100);
  std::vector<double> periods;
  const auto& r = ticks.reads();
  for (std::size_t i = 1; i < r.size(); ++i) {
    periods.push_back(static_cast<double>(r[i] - r[i - 1]));
  }
  return stats_of(periods);
}

WaitFigures figures(int way, int n_index, const std::vector<Measured>& waits) {
  const clock::WaitBounds b = clock::bounds_of(wait_ticks[n_index]);
  std::vector<double> over;
  std::size_t inside = 0, inside_with_poll = 0;
  for (const Measured& m : waits) {
    const auto d = static_cast<std::int64_t>(m.ns);
    over.push_back(static_cast<double>(clock::overshoot_ns(b, d)) / 1000.0);
    inside += clock::inside(b, d) ? 1 : 0;
    inside_with_poll +=
        d > b.above_ns && d <= b.at_most_ns + static_cast<std::int64_t>(m.last_poll_gap_ns) ? 1 : 0;
  }
  const double n = waits.empty() ? 1.0 : static_cast<double>(waits.size());
  return {way_names[way], wait_ticks[n_index], 100.0 * static_cast<double>(inside) / n,
          way == ours ? 100.0 * static_cast<double>(inside_with_poll) / n : -1.0, stats_of(over)};
}

// Every way and N `reps` times, dealt longest first to the least loaded
// thread, so that all threads end together; each thread shuffles its share.
std::vector<std::vector<Task>> deal(int reps, int threads) {
  std::vector<Task> tasks;
  for (int rep = 0; rep < reps; ++rep) {
    for (int way = 0; way < ways; ++way) {
      for (int k = 0; k < static_cast<int>(wait_ticks.size()); ++k) {
        tasks.push_back({way, k});
      }
    }
  }
  std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
    return wait_ticks[a.n_index] > wait_ticks[b.n_index];
  });
  std::vector<std::vector<Task>> shares(threads);
  std::vector<long> load(threads, 0);
  for (const Task& t : tasks) {
    const auto least = std::min_element(load.begin(), load.end()) - load.begin();
    shares[least].push_back(t);
    load[least] += wait_ticks[t.n_index];
  }
  return shares;
}

}  // namespace

WaitReport bench_waits(const WaitOptions& o) {
  WaitReport report;
  report.threads = thread_count(o);
  const std::vector<std::vector<Task>> shares = deal(o.reps, report.threads);
  std::vector<Durations> results(report.threads);
  const std::int64_t start = clock::monotonic_raw_ns();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < report.threads; ++t) {
      threads.emplace_back(run_share, t, shares[t], std::ref(results[t]));
    }
  }
  report.seconds = static_cast<double>(clock::monotonic_raw_ns() - start) / 1e9;
  report.poll_period_ns = poll_period();
  for (int k = 0; k < static_cast<int>(wait_ticks.size()); ++k) {
    for (int way = 0; way < ways; ++way) {
      std::vector<Measured> all;
      for (const Durations& d : results) {
        all.insert(all.end(), d[way][k].begin(), d[way][k].end());
      }
      report.rows.push_back(figures(way, k, all));
    }
  }
  return report;
}

double p99_ratio(const WaitReport& r, const WaitFigures& baseline, const WaitFigures& ours,
                 bool& floored) {
  const double resolution_us = r.poll_period_ns.median / 1000.0;
  floored = ours.overshoot_us.p99 < resolution_us;
  return baseline.overshoot_us.p99 / std::max(ours.overshoot_us.p99, resolution_us);
}

void print_waits(std::FILE* out, const WaitReport& r) {
  std::fprintf(out,
               "Waits (steady tick source, judged on CLOCK_MONOTONIC_RAW; %zu of each, %d "
               "threads, %.0f s)\n",
               r.rows.empty() ? std::size_t{0} : r.rows[0].overshoot_us.n, r.threads, r.seconds);
  std::fprintf(out, "  %-11s %5s %8s %9s  %28s  %s\n", "way", "N", "inside", "+poll",
               "overshoot us: median/p99/max", "p99 vs ours");
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const WaitFigures& w = r.rows[i];
    const WaitFigures& ours_row = r.rows[i - i % ways];
    char ratio[32] = "";
    if (&w != &ours_row) {
      bool floored = false;
      const double x = p99_ratio(r, w, ours_row, floored);
      std::snprintf(ratio, sizeof ratio, "%s%.0fx", floored ? ">=" : "", x);
    }
    char with_poll[16] = "        -";
    if (w.inside_with_poll_pct >= 0) {
      std::snprintf(with_poll, sizeof with_poll, "%8.1f%%", w.inside_with_poll_pct);
    }
    std::fprintf(out, "  %-11s %5d %7.1f%% %s  %8.2f /%8.2f /%9.2f  %s\n", w.way, w.n, w.inside_pct,
                 with_poll, w.overshoot_us.median, w.overshoot_us.p99, w.overshoot_us.max, ratio);
  }
  const Stats& p = r.poll_period_ns;
  std::fprintf(out, "  poll period of our wait: median %.0f ns, p99 %.0f ns, max %.0f ns\n",
               p.median, p.p99, p.max);
}

}  // namespace rsvp::bench
