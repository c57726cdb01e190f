#include "tools/simulate/batch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "pc/interrupt.h"
#include "tools/report/result_reader.h"

namespace rsvp::tools {

namespace {

constexpr int blocks = 6;  // the result file's blocks -2 .. 3

// SplitMix64's output function: spreads neighbouring inputs over all 64 bits.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// What a session's result lines say, block by block, as the report reads them.
struct BlockSummary {
  int control_trials = 0, control_correct = 0;
  int repetition_trials = 0, repetition_correct = 0;
  int lett2_after = 0, lett3_after = 0;
  bool finished = false;  // its counter line was written
};

std::vector<BlockSummary> summarise(const std::string& result_lines) {
  std::vector<BlockSummary> result(blocks);
  const auto read = report::parse_result_text(result_lines, "session");
  const auto* session = std::get_if<report::ResultSession>(&read);
  if (session == nullptr) {
    return result;  // not a result file a run could write: nothing to say of it
  }
  auto index_of = [](int block) { return block + 2; };  // -2 .. 3 to 0 .. 5
  for (const report::TrialRecord& t : session->trials) {
    BlockSummary& b = result[static_cast<std::size_t>(index_of(t.block))];
    const bool correct = t.scores.l3 == 2;  // the staircase's rule
    if (t.condition == 'C') {
      ++b.control_trials;
      b.control_correct += correct;
    } else if (t.condition == 'R') {
      ++b.repetition_trials;
      b.repetition_correct += correct;
    }
  }
  for (const report::BlockRecord& r : session->blocks) {
    BlockSummary& b = result[static_cast<std::size_t>(index_of(r.block))];
    b.lett2_after = r.lett2_after_ticks;
    b.lett3_after = r.lett3_after_ticks;
    b.finished = true;
  }
  return result;
}

std::string rate(int correct, int trials) {
  if (trials == 0) {
    return "";
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(correct) / trials);
  return buf;
}

struct Stats {
  double mean = 0, sd = 0, min = 0, max = 0, below_zero = 0;
};

Stats stats_of(const std::vector<double>& v) {
  Stats s;
  if (v.empty()) {
    return s;
  }
  double sum = 0;
  for (const double x : v) {
    sum += x;
    s.below_zero += x < 0;
  }
  s.mean = sum / static_cast<double>(v.size());
  double squares = 0;
  for (const double x : v) {
    squares += (x - s.mean) * (x - s.mean);
  }
  s.sd = v.size() > 1 ? std::sqrt(squares / static_cast<double>(v.size() - 1)) : 0;
  s.min = *std::min_element(v.begin(), v.end());
  s.max = *std::max_element(v.begin(), v.end());
  s.below_zero /= static_cast<double>(v.size());
  return s;
}

std::string describe(const char* name, const std::vector<double>& v) {
  const Stats s = stats_of(v);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s mean %.1f SD %.1f range %.0f to %.0f ms, %.1f%% below 0 ms",
                name, s.mean, s.sd, s.min, s.max, 100 * s.below_zero);
  return buf;
}

}  // namespace

SessionSeeds seeds_of(std::uint64_t batch_seed, long long session) {
  const std::uint64_t base = mix(batch_seed) + 2 * static_cast<std::uint64_t>(session);
  // A time of day from 2000 to 2030: every block's shuffle differs by session.
  constexpr std::uint64_t from = 946'684'800, span = 946'080'000;
  return SessionSeeds{static_cast<std::time_t>(from + mix(base + 1) % span), mix(base)};
}

SessionRange shard_range(long long sessions, int shard, int shards) {
  const auto edge = [&](long long part) { return sessions * part / shards; };
  return SessionRange{edge(shard - 1) + 1, edge(shard)};
}

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return CPU_COUNT(&set);
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string csv_header() {
  std::string h = "session,time_of_day,observer_seed,lett2_time,lett3_time";
  for (int b = 1; b <= blocks; ++b) {
    h += ",lett2_after_b" + std::to_string(b) + ",lett3_after_b" + std::to_string(b);
  }
  for (int b = 1; b <= blocks; ++b) {
    h += ",control_b" + std::to_string(b) + ",repetition_b" + std::to_string(b);
  }
  return h + ",status\n";
}

std::string csv_row(long long session, const SessionSeeds& seeds, const SessionOutcome& outcome) {
  std::string row = std::to_string(session) + "," + std::to_string(seeds.time_of_day) + "," +
                    std::to_string(seeds.observer_seed) + "," + std::to_string(outcome.lett2_time) +
                    "," + std::to_string(outcome.lett3_time);
  const auto summary = summarise(outcome.result_lines);
  for (const BlockSummary& b : summary) {
    row += b.finished ? "," + std::to_string(b.lett2_after) + "," + std::to_string(b.lett3_after)
                      : std::string(",,");
  }
  for (const BlockSummary& b : summary) {
    row += "," + rate(b.control_correct, b.control_trials) + "," +
           rate(b.repetition_correct, b.repetition_trials);
  }
  return row + (outcome.status == 0 ? ",complete\n" : ",ended\n");
}

std::string summary_text(const BatchSummary& s, double seconds) {
  char head[160];
  std::snprintf(head, sizeof head, "rsvp simulate: %lld sessions in %.2f s, %lld complete%s", s.run,
                seconds, s.complete, s.interrupted ? ", stopped by a signal" : "");
  std::string text = head;
  if (s.complete > 0) {
    text += "; final lett2_time " + describe("", s.final_lett2).substr(1) + "; final lett3_time " +
            describe("", s.final_lett3).substr(1);
  }
  text += "\n";
  if (!s.first_failure.empty()) {
    text += "rsvp simulate: " + s.first_failure + "\n";
  }
  return text;
}

namespace {

// The sessions' results, gathered from the threads and handed on in order.
class OrderedRows {
 public:
  OrderedRows(const BatchPlan& plan, const RowWriter& write_row, const Progress& progress)
      : plan_(plan),
        write_row_(write_row),
        progress_(progress),
        done_(static_cast<std::size_t>(plan.sessions.size())) {}

  void finished(long long session, const SessionSeeds& seeds, SessionOutcome outcome) {
    const bool stopped = outcome.status != 0 && pc::pending_interrupt() != 0;
    std::string row = stopped ? std::string() : csv_row(session, seeds, outcome);
    const std::lock_guard<std::mutex> lock(mutex_);
    Done& d = done_[static_cast<std::size_t>(session - plan_.sessions.first)];
    d = Done{true,
             stopped,
             outcome.status,
             std::move(row),
             outcome.lett2_time,
             outcome.lett3_time,
             std::move(outcome.diagnostics)};
    ++count_;
    hand_on();
    if (progress_) {
      progress_(count_, plan_.sessions.size());
    }
  }

  BatchSummary summary() {
    summary_.interrupted = summary_.interrupted || pc::pending_interrupt() != 0;
    return summary_;
  }

 private:
  struct Done {
    bool ready = false, stopped = false;
    int status = 1;
    std::string row;
    std::int16_t lett2 = 0, lett3 = 0;
    std::string diagnostics;
  };

  void hand_on() {
    for (; next_ < done_.size() && done_[next_].ready && !summary_.interrupted; ++next_) {
      Done& d = done_[next_];
      if (d.stopped) {
        summary_.interrupted = true;
        break;
      }
      write_row_(d.row);
      ++summary_.run;
      if (d.status == 0) {
        ++summary_.complete;
        summary_.final_lett2.push_back(d.lett2);
        summary_.final_lett3.push_back(d.lett3);
      } else if (summary_.first_failure.empty()) {
        std::string message = d.diagnostics;
        std::replace(message.begin(), message.end(), '\n', ' ');
        summary_.first_failure =
            "session " + std::to_string(plan_.sessions.first + static_cast<long long>(next_)) +
            " did not complete: " + message;
      }
      d = Done{true, false, d.status, {}, 0, 0, {}};  // the row is out: free it
    }
  }

  const BatchPlan& plan_;
  const RowWriter& write_row_;
  const Progress& progress_;
  std::mutex mutex_;
  std::vector<Done> done_;
  std::size_t next_ = 0;
  long long count_ = 0;
  BatchSummary summary_;
};

std::string result_name(const std::string& dir, long long session) {
  char name[48];
  std::snprintf(name, sizeof name, "/session-%06lld.txt", session);
  return dir + name;
}

}  // namespace

BatchSummary run_batch(const BatchPlan& plan, const Fonts& fonts, const RowWriter& write_row,
                       const Progress& progress) {
  OrderedRows rows(plan, write_row, progress);
  std::atomic<long long> next{plan.sessions.first};
  auto work = [&] {
    for (long long session = next++; session <= plan.sessions.last && !pc::pending_interrupt();
         session = next++) {
      const SessionSeeds seeds = seeds_of(plan.seed, session);
      SessionSetup setup{plan.trials, plan.observer, seeds.time_of_day, ""};
      setup.observer.seed = seeds.observer_seed;
      if (!plan.results_dir.empty()) {
        setup.results = result_name(plan.results_dir, session);
        setup.facts = &plan.facts;
      }
      rows.finished(session, seeds, run_session(setup, fonts));
    }
  };
  const long long threads =
      std::clamp<long long>(plan.jobs, 1, std::max(1LL, plan.sessions.size()));
  std::vector<std::thread> pool;
  for (long long t = 1; t < threads; ++t) {
    pool.emplace_back(work);
  }
  work();
  for (auto& t : pool) {
    t.join();
  }
  return rows.summary();
}

}  // namespace rsvp::tools
