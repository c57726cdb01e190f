#include "tools/simulate/batch.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "base/diagnostic.h"
#include "clock/tick_source.h"
#include "experiment/records/result_reader.h"
#include "pc/interrupt.h"
#include "tools/simulate/batch_files.h"

namespace rsvp::tools {

namespace {

constexpr int blocks = 6;  // the result file's blocks -2 .. 3

// SplitMix64's output function: spreads neighbouring inputs over all 64 bits.
std::uint64_t mix(std::uint64_t x) {
  // The addition comes first because the steps below would map 0 to 0. Each step can be undone, so
  // two different inputs never give the same output.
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

// Returns one entry per block even when the text cannot be parsed. Those entries stay unfinished
// with no trials, which csv_row turns into empty fields.
std::vector<BlockSummary> summarise(const std::string& result_lines) {
  std::vector<BlockSummary> result(blocks);
  const auto read = experiment::parse_result_text(result_lines, "session");
  const auto* session = std::get_if<experiment::ResultSession>(&read);
  if (session == nullptr) {
    return result;  // not a result file a run could write: nothing to say of it
  }
  auto index_of = [](int block) { return block + 2; };  // -2 .. 3 to 0 .. 5
  for (const experiment::TrialRecord& t : session->trials) {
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
  // A block gets its durations only here, so one cut short can have trials counted above and still
  // be unfinished.
  for (const experiment::BlockRecord& r : session->blocks) {
    BlockSummary& b = result[static_cast<std::size_t>(index_of(r.block))];
    b.lett2_after = r.lett2_after_ticks;
    b.lett3_after = r.lett3_after_ticks;
    b.finished = true;
  }
  return result;
}

// No trials gives an empty field, to be told apart from 0.0000, which means trials with none
// correct. 37 correct of 48 gives 0.7708.
std::string rate(int correct, int trials) {
  if (trials == 0) {
    return "";
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(correct) / trials);
  return buf;
}

std::string describe(const char* name, const Durations& d) {
  // The durations are the result file's, in ticks; each is said in ms beside.
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "%s mean %.1f SD %.1f range %d to %d ticks (%.1f ms, SD %.1f ms, %.1f to %.1f "
                "ms), %.1f%% below 0",
                name, d.mean(), d.sd(), d.min(), d.max(), d.mean() * clock::tick_ms,
                d.sd() * clock::tick_ms, d.min() * clock::tick_ms, d.max() * clock::tick_ms,
                100 * d.below_zero());
  return buf;
}

}  // namespace

void Durations::add(std::int16_t ticks) {
  min_ = count_ == 0 ? ticks : std::min<int>(min_, ticks);
  max_ = count_ == 0 ? ticks : std::max<int>(max_, ticks);
  ++count_;
  sum_ += ticks;
  sum_of_squares_ += static_cast<unsigned long long>(ticks * ticks);
  below_zero_ += ticks < 0;
}

double Durations::mean() const {
  return count_ == 0 ? 0 : static_cast<double>(sum_) / static_cast<double>(count_);
}

double Durations::sd() const {
  if (count_ < 2) {
    return 0;
  }
  // The sum of the squared deviations, n * sum(x^2) - sum(x)^2 over n.
  const long double n = static_cast<long double>(count_);
  // For 10, 20 and 30 the sum is 60 and the squares add up to 1400, so 1400 - 3600 / 3 = 200, and
  // the root of 200 / 2 is 10. Rounding could leave a tiny negative number, which the maximum with
  // 0 keeps from the square root.
  const long double sum = static_cast<long double>(sum_);
  const long double squares = static_cast<long double>(sum_of_squares_) - sum * sum / n;
  return static_cast<double>(std::sqrt(std::max(0.0L, squares) / (n - 1)));
}

double Durations::below_zero() const {
  return count_ == 0 ? 0 : static_cast<double>(below_zero_) / static_cast<double>(count_);
}

SessionSeeds seeds_of(std::uint64_t batch_seed, long long session) {
  // Each session owns two neighbouring inputs to mix: session 1 has offsets 2 and 3, session 2 has
  // 4 and 5. No input is used twice in a batch, so the observer seeds all differ.
  const std::uint64_t base = mix(batch_seed) + 2 * static_cast<std::uint64_t>(session);
  // A time of day from 2000 to 2030: every block's shuffle differs by session.
  constexpr std::uint64_t from = 946'684'800, span = 946'080'000;
  return SessionSeeds{static_cast<std::time_t>(from + mix(base + 1) % span), mix(base)};
}

SessionRange shard_range(long long sessions, int shard, int shards) {
  // A part starts one after the edge where the part before it ends, so there are no gaps or
  // overlaps. 10 sessions in 3 parts have edges 0, 3, 6 and 10, giving 1 to 3, 4 to 6 and 7 to 10.
  // With fewer sessions than parts some are empty: 2 in 3 gives part 1 the range 1 to 0.
  const auto edge = [&](long long part) { return sessions * part / shards; };
  return SessionRange{edge(shard - 1) + 1, edge(shard)};
}

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return CPU_COUNT(&set);
  }
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The column order must match csv_row: the durations of all blocks first, then the rates of all
// blocks. Columns b1 to b6 stand for blocks -2 to 3.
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
                    std::to_string(seeds.observer_seed) + "," +
                    std::to_string(outcome.lett2_time_ticks) + "," +
                    std::to_string(outcome.lett3_time_ticks);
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
  std::snprintf(head, sizeof head, "%lld sessions in %.2f s, %lld complete%s", s.run, seconds,
                s.complete, s.interrupted ? ", stopped by a signal" : "");
  std::string text = base::diagnostic("simulate", head);
  if (s.complete > 0) {
    text += "; final lett2_time " + describe("", s.final_lett2).substr(1) + "; final lett3_time " +
            describe("", s.final_lett3).substr(1);
  }
  text += "\n";
  if (!s.first_failure.empty()) {
    text += base::diagnostic("simulate", s.first_failure) + "\n";
  }
  return text;
}

namespace {

// The sessions' results, gathered from the threads and handed on in order.
// Sessions are handed out only up to `window` ahead of the next one to hand
// on, so at most `window` results wait here at any time.
class OrderedRows {
 public:
  OrderedRows(const BatchPlan& plan, const BatchOutput& output, std::size_t window)
      : plan_(plan), output_(output), slots_(window), next_to_run_(plan.sessions.first) {}

  // The next session to run, once it is inside the window; none when the
  // batch has run out of sessions or was stopped.
  std::optional<long long> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto window = static_cast<long long>(slots_.size());
    // With a window of 128 and session 1 unfinished, sessions up to 128 may start and 129 waits.
    // The session being waited for is already running on another thread, so its end makes room.
    room_.wait(lock, [&] { return stopped() || next_to_run_ - next_to_hand_on() < window; });
    if (stopped() || next_to_run_ > plan_.sessions.last) {
      return std::nullopt;
    }
    return next_to_run_++;
  }

  void finished(long long session, const SessionSeeds& seeds, SessionOutcome outcome) {
    const bool stopped = outcome.status != 0 && pc::pending_interrupt() != 0;
    std::string row = stopped ? std::string() : csv_row(session, seeds, outcome);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slots_[slot_of(session)] = Done{true,
                                      stopped,
                                      outcome.status,
                                      std::move(row),
                                      outcome.lett2_time_ticks,
                                      outcome.lett3_time_ticks,
                                      std::move(outcome.diagnostics),
                                      std::move(outcome.notes)};
      ++count_;
      hand_on();
      if (output_.progress) {
        output_.progress(count_, plan_.sessions.size());
      }
    }
    room_.notify_all();
  }

  BatchSummary summary() {
    // A signal may have kept take from giving out numbers without stopping any session midway, so
    // it is looked for once more.
    summary_.interrupted = summary_.interrupted || pc::pending_interrupt() != 0;
    return summary_;
  }

 private:
  struct Done {
    bool ready = false, stopped = false;
    int status = 1;
    std::string row;
    std::int16_t lett2 = 0, lett3 = 0;
    std::string diagnostics, notes;
  };

  bool stopped() const { return summary_.interrupted || pc::pending_interrupt() != 0; }
  long long next_to_hand_on() const { return plan_.sessions.first + handed_on_; }
  // Sessions a whole window apart share a slot: with first 101 and 64 slots, 101 and 165 both use
  // slot 0. take gives out 165 only after 101 was handed on.
  std::size_t slot_of(long long session) const {
    return static_cast<std::size_t>(session - plan_.sessions.first) % slots_.size();
  }

  // Call with the lock held. If 5 and 6 finish before 4, they wait, and the end of 4 writes all
  // three. After a stopped session nothing more is written, even if later ones are ready, so the
  // rows have no gap.
  void hand_on() {
    for (; next_to_hand_on() <= plan_.sessions.last && !summary_.interrupted; ++handed_on_) {
      Done& d = slots_[slot_of(next_to_hand_on())];
      if (!d.ready) {
        break;
      }
      if (d.stopped) {
        summary_.interrupted = true;
        break;
      }
      if (output_.write_note && !d.notes.empty()) {
        output_.write_note(d.notes);
      }
      output_.write_row(d.row);
      count(d);
      // This also clears `ready`; otherwise the old row would pass for that of the next session in
      // this slot. count comes before it and before the loop's increment, because it reads the
      // slot and the current session number.
      d = Done{};  // the row is out: the slot is free for a later session
    }
  }

  void count(const Done& d) {
    ++summary_.run;
    if (d.status == 0) {
      ++summary_.complete;
      summary_.final_lett2.add(d.lett2);
      summary_.final_lett3.add(d.lett3);
    } else if (summary_.first_failure.empty()) {
      std::string message = d.diagnostics;
      std::replace(message.begin(), message.end(), '\n', ' ');
      summary_.first_failure =
          "session " + std::to_string(next_to_hand_on()) + " did not complete: " + message;
    }
  }

  const BatchPlan& plan_;
  const BatchOutput& output_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<Done> slots_;
  long long next_to_run_;
  long long handed_on_ = 0;
  long long count_ = 0;
  BatchSummary summary_;
};

}  // namespace

BatchSummary run_batch(const BatchPlan& plan, const Fonts& fonts, const BatchOutput& output) {
  const long long threads =
      std::clamp<long long>(plan.jobs, 1, std::max(1LL, plan.sessions.size()));
  // Room for each thread's session and many more, so that a session whose
  // thread is not scheduled for a while holds the others up only after that.
  OrderedRows rows(plan, output, static_cast<std::size_t>(64 * threads));
  auto work = [&] {
    while (const std::optional<long long> session = rows.take()) {
      const SessionSeeds seeds = seeds_of(plan.seed, *session);
      SessionSetup setup{plan.trials, plan.observer, seeds.time_of_day, ""};
      setup.observer.seed = seeds.observer_seed;
      if (!plan.results_dir.empty()) {
        setup.results = session_file_name(plan.results_dir, *session);
        setup.record = &plan.record;
      }
      rows.finished(*session, seeds, simulate_session(setup, fonts));
    }
  };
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
