// Writes handed to the committer: those that gather while a batch commits
// are the next batch, each told once, after its own batch, with that
// batch's failure; no batch exceeds its bound; nothing handed over is lost
// when the committer ends. The first batch is held open by the test, so
// what gathers meanwhile is decided by the test, not by the machine's pace.
#include "study/group_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rsvp::study {
namespace {

struct Log {
  std::vector<int> writes;  // the writes' numbers, as the batches ran them
};
using Commits = GroupCommit<Log>;

// A committer whose first batch waits until released; it records each
// batch's writes and fails the batches that hold a write numbered `failing`.
class HeldCommitter {
 public:
  explicit HeldCommitter(int failing = -1)
      : failing_(failing), commits_([this](const Commits::Batch& b) { commit(b); }) {}

  // Hands write `n` over; `told` gets its number, and whether it failed, once
  // its batch is done.
  void submit(int n) {
    auto w = std::make_unique<Commits::Pending>();
    w->write = [n](Log& log) { log.writes.push_back(n); };
    w->done = [this, n](Commits::Pending& p) {
      std::lock_guard lock(m_);
      told_.push_back({n, batches_.size(), p.failure != nullptr});
      changed_.notify_all();
    };
    commits_.submit(std::move(w));
  }
  void wait_until_first_batch_begins() {
    std::unique_lock lock(m_);
    changed_.wait(lock, [&] { return began_; });
  }
  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    changed_.notify_all();
  }
  void wait_until_told(std::size_t n) {
    std::unique_lock lock(m_);
    changed_.wait(lock, [&] { return told_.size() >= n; });
  }
  Commits& commits() { return commits_; }

  struct Told {
    int write;
    std::size_t batches_then;  // batches committed when it was told
    bool failed;
  };
  std::vector<std::vector<int>> batches() {
    std::lock_guard lock(m_);
    return batches_;
  }
  std::vector<Told> told() {
    std::lock_guard lock(m_);
    return told_;
  }

 private:
  void commit(const Commits::Batch& batch) {
    std::unique_lock lock(m_);
    began_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    Log log;
    for (Commits::Pending* p : batch) {
      p->write(log);
    }
    batches_.push_back(log.writes);
    const bool fails =
        std::find(log.writes.begin(), log.writes.end(), failing_) != log.writes.end();
    for (Commits::Pending* p : batch) {
      p->failure =
          fails ? std::make_exception_ptr(std::runtime_error("the disk is full")) : nullptr;
    }
  }

  int failing_;
  std::mutex m_;
  std::condition_variable changed_;
  bool began_ = false, released_ = false;
  std::vector<std::vector<int>> batches_;
  std::vector<Told> told_;
  Commits commits_;  // last: its committer calls the above
};

TEST(GroupCommit, WritesThatGatherWhileABatchCommitsAreTheNextBatchEachToldAfterIt) {
  struct Row {
    const char* what;
    int gathering;  // writes handed over while the first batch is held
    int failing;    // the write whose batch fails; -1 for none
    std::vector<std::size_t> batch_sizes;
  };
  const std::size_t bound = Commits::batch_bound;
  const Row rows[] = {
      {"one write alone", 0, -1, {1}},
      {"four gather behind the first", 4, -1, {1, 4}},
      {"the gathered batch fails, the first does not", 4, 3, {1, 4}},
      {"the first batch fails, the gathered do not", 4, 0, {1, 4}},
      {"more gather than a batch holds", static_cast<int>(bound) + 6, -1, {1, bound, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HeldCommitter c(row.failing);
    c.submit(0);
    c.wait_until_first_batch_begins();
    for (int n = 1; n <= row.gathering; ++n) {
      c.submit(n);
    }
    c.release();
    const auto total = static_cast<std::size_t>(row.gathering) + 1;
    c.wait_until_told(total);
    std::vector<std::size_t> sizes;
    std::size_t first_of_batch = 0;
    std::vector<std::size_t> batch_of(total);
    for (const auto& b : c.batches()) {
      sizes.push_back(b.size());
      for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i], static_cast<int>(first_of_batch + i)) << "in the order handed over";
        batch_of[first_of_batch + i] = sizes.size();
      }
      first_of_batch += b.size();
    }
    EXPECT_EQ(sizes, row.batch_sizes);
    const auto told = c.told();
    ASSERT_EQ(told.size(), total) << "each write told once";
    for (const auto& t : told) {
      const auto n = static_cast<std::size_t>(t.write);
      EXPECT_EQ(t.batches_then, batch_of[n]) << "write " << n << " told once its batch is done";
      const bool same_batch_as_failing =
          row.failing >= 0 && batch_of[n] == batch_of[static_cast<std::size_t>(row.failing)];
      EXPECT_EQ(t.failed, same_batch_as_failing) << "write " << n;
    }
  }
}

TEST(GroupCommit, AWaitingWriterGetsItsBatchsFailure) {
  HeldCommitter c(7);
  c.submit(0);
  c.wait_until_first_batch_begins();
  Commits::Pending waiting;
  waiting.write = [](Log& log) { log.writes.push_back(7); };
  std::thread writer([&] { c.commits().run(waiting); });
  c.release();
  writer.join();
  EXPECT_TRUE(waiting.failure != nullptr);
  c.wait_until_told(1);
  EXPECT_FALSE(c.told().at(0).failed) << "the first batch did not hold it";
}

TEST(GroupCommit, WritesStillWaitingWhenTheCommitterEndsAreCommittedAndTold) {
  std::vector<int> committed, told;
  {
    Commits commits([&](const Commits::Batch& batch) {
      Log log;
      for (Commits::Pending* p : batch) {
        p->write(log);
      }
      committed.insert(committed.end(), log.writes.begin(), log.writes.end());
    });
    for (int n = 0; n < 100; ++n) {
      auto w = std::make_unique<Commits::Pending>();
      w->write = [n](Log& log) { log.writes.push_back(n); };
      w->done = [&told, n](Commits::Pending&) { told.push_back(n); };
      commits.submit(std::move(w));
    }
  }
  EXPECT_EQ(committed.size(), 100U);
  EXPECT_EQ(told, committed);
}

// Under many writers at once, whatever the order the threads come in: each
// write is committed once, one batch at a time, and its caller returns only
// once its batch is committed. (How many writes share a batch depends on the
// machine's timing and is not judged.)
TEST(GroupCommit, EachWriteIsCommittedOnceOneBatchAtATimeBeforeItsCallerReturns) {
  using Group = GroupCommit<int>;
  constexpr int writers = 8;
  constexpr int writes_each = 300;
  std::vector<std::atomic<int>> committed(writers * writes_each);
  std::atomic<int> committing{0};
  std::atomic<int> most_at_once{0};
  std::atomic<int> returned_early{0};

  Group group([&](const Group::Batch& batch) {
    const int now = ++committing;
    int most = most_at_once.load();
    while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
    }
    int context = 0;
    for (Group::Pending* p : batch) {
      p->write(context);
    }
    --committing;
  });
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < writes_each; ++i) {
        const int id = w * writes_each + i;
        Group::Pending me;
        me.write = [&, id](int&) { ++committed[static_cast<std::size_t>(id)]; };
        group.run(me);
        if (committed[static_cast<std::size_t>(id)] != 1) {
          ++returned_early;
        }
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }

  EXPECT_EQ(most_at_once, 1) << "two batches were committed at once";
  EXPECT_EQ(returned_early, 0) << "a caller returned before its write was committed once";
  EXPECT_TRUE(std::all_of(committed.begin(), committed.end(), [](const auto& n) { return n == 1; }))
      << "a write was lost or committed twice";
}

}  // namespace
}  // namespace rsvp::study
