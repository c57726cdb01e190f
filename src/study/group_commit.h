// Writes that wait for one another committed together, by a committer
// thread of their own: it takes every write waiting (up to a bound) and
// commits them in one transaction, and so with one sync of the disk, while
// the next writes gather for the next batch. A write's caller either waits
// for its batch (run) or hands the write over and is told when its batch is
// committed or has failed (submit), so that no thread of the caller's is held
// while a batch commits.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rsvp::study {

// One write waiting for its batch, with what became of it.
template <typename Context>
struct PendingWrite {
  std::function<void(Context&)> write;  // run inside the batch's transaction
  std::exception_ptr failure;           // the batch's, when it could not be committed
  // Called on the committer once the batch is done (committed, or failed
  // with `failure` set); must not block.
  std::function<void(PendingWrite&)> done;
};

template <typename Context>
class GroupCommit {
 public:
  using Pending = PendingWrite<Context>;
  using Batch = std::vector<Pending*>;
  // Commits a batch, setting each write's failure when it fails.
  using Commit = std::function<void(const Batch&)>;

  // Writes in one batch at most: a batch that fails is retried write by
  // write, which this keeps short.
  static constexpr std::size_t batch_bound = 1024;

  explicit GroupCommit(Commit commit)
      : commit_(std::move(commit)), committer_([this] { commit_all(); }) {}
  // Commits what waits, then ends.
  ~GroupCommit() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    gathered_.notify_one();
    committer_.join();
  }
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Hands `write` to the next batch; its `done` is called (on the committer)
  // once that batch is done, and then the write is deleted.
  void submit(std::unique_ptr<Pending> write) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(write.release());
    }
    gathered_.notify_one();
  }

  // Runs `me` in the next batch and returns once that batch is done.
  void run(Pending& me) {
    std::mutex m;
    std::condition_variable woken;
    bool done = false;
    auto write = std::make_unique<Pending>();
    write->write = std::move(me.write);
    write->done = [&](Pending& p) {
      std::lock_guard lock(m);
      me.failure = p.failure;
      done = true;
      woken.notify_one();
    };
    submit(std::move(write));
    std::unique_lock lock(m);
    woken.wait(lock, [&] { return done; });
  }

 private:
  void commit_all() {
    std::unique_lock lock(mutex_);
    for (;;) {
      gathered_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
      if (waiting_.empty()) {
        return;
      }
      const std::size_t n = std::min(waiting_.size(), batch_bound);
      const Batch batch(waiting_.begin(), waiting_.begin() + static_cast<long>(n));
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(n));
      lock.unlock();
      commit_(batch);
      for (Pending* p : batch) {
        const std::unique_ptr<Pending> owned(p);
        p->done(*p);
      }
      lock.lock();
    }
  }

  Commit commit_;
  std::mutex mutex_;
  std::condition_variable gathered_;
  std::deque<Pending*> waiting_;
  bool ending_ = false;
  std::thread committer_;  // last: it starts once the rest is made
};

}  // namespace rsvp::study
