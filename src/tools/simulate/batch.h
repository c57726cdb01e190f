// A batch of simulated sessions: each session's time of day and observer seed
// derived from the batch's seed and the session's number, the part of the
// batch a shard runs, the sessions run on threads, and one CSV row per
// session, handed on in session order whatever the threads.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "experiment/records/session_record.h"
#include "session/observer.h"
#include "tools/simulate/session.h"

namespace rsvp::tools {

struct SessionSeeds {
  std::time_t time_of_day;
  std::uint64_t observer_seed;
};

// The same for the same batch seed and session number (from 1), on every
// machine: a batch can be split and run anywhere.
SessionSeeds seeds_of(std::uint64_t batch_seed, long long session);

// The sessions, numbered from 1, that part `shard` (1..shards) of `sessions`
// runs: [first, last], empty when first > last. The parts, in order, are the
// whole batch.
struct SessionRange {
  long long first, last;
  long long size() const { return last >= first ? last - first + 1 : 0; }
};
SessionRange shard_range(long long sessions, int shard, int shards);

// The CPUs this process may run on: those of its affinity mask (what taskset,
// a cgroup's cpuset or a cluster's job gives it), else the machine's count.
int usable_cpus();

struct BatchPlan {
  std::string trials;
  session::ObserverSpec observer;  // its seed is each session's own
  std::uint64_t seed = 1;
  SessionRange sessions{1, 0};
  int jobs = 1;
  std::string results_dir;  // empty: result lines in memory only
  // With results_dir: what every session's record says beside its own options.
  BatchRecord record;
};

// The CSV's first line and one session's row, both ending in "\n".
std::string csv_header();
std::string csv_row(long long session, const SessionSeeds& seeds, const SessionOutcome& outcome);

// The mean, SD, range and share below zero of durations in ticks (as the
// result file writes them), gathered one at a time in a fixed space, whatever
// their number.
class Durations {
 public:
  void add(std::int16_t ticks);
  long long count() const { return count_; }
  double mean() const;
  double sd() const;  // the sample's (n - 1); 0 for fewer than two
  int min() const { return min_; }
  int max() const { return max_; }
  double below_zero() const;  // the share, 0 to 1

 private:
  long long count_ = 0, sum_ = 0, below_zero_ = 0;
  unsigned long long sum_of_squares_ = 0;  // exact: 32768^2 times 10^9 sessions fit
  int min_ = 0, max_ = 0;
};

struct BatchSummary {
  long long run = 0;                   // sessions that ran to their end, complete or not
  long long complete = 0;              // of those, sessions with exit status 0
  bool interrupted = false;            // a signal stopped the batch
  std::string first_failure;           // the first incomplete session's number and message
  Durations final_lett2, final_lett3;  // of the complete sessions
};

// One line for stderr: the final durations' mean, SD and range, and the share
// below zero ms.
std::string summary_text(const BatchSummary& summary, double seconds);

using RowWriter = std::function<void(const std::string& row)>;
using Progress = std::function<void(long long done, long long total)>;

// Where a batch's results go, each from one thread at a time.
struct BatchOutput {
  RowWriter write_row;   // each session's CSV row, in session order
  RowWriter write_note;  // a session's lines about earlier files it kept, in session order
  Progress progress;     // after each session (may be empty)
};

// Runs the plan's sessions on plan.jobs threads, streaming: a session starts
// only when it is fewer than 64 times plan.jobs ahead of the next row to
// hand on, so the memory a batch takes does not grow with its sessions. A
// signal stops the batch after the sessions under way: the rows written are
// those of the sessions before the first one it stopped.
BatchSummary run_batch(const BatchPlan& plan, const Fonts& fonts, const BatchOutput& output);

}  // namespace rsvp::tools
