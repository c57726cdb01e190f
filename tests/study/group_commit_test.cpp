// The store's group commit under many writers at once: whatever the order the
// threads come in, each write is committed once, one batch at a time, and its
// caller returns only once its batch is committed. (How many writes share a
// batch depends on the machine's timing and is not judged.)
#include "study/group_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Group = rsvp::study::GroupCommit<int>;

TEST(GroupCommit, EachWriteIsCommittedOnceOneBatchAtATimeBeforeItsCallerReturns) {
  constexpr int writers = 8;
  constexpr int writes_each = 300;
  Group group;
  std::vector<std::atomic<int>> committed(writers * writes_each);
  std::atomic<int> committing{0};
  std::atomic<int> most_at_once{0};
  std::atomic<int> returned_early{0};

  const auto commit = [&](const Group::Batch& batch) {
    const int now = ++committing;
    int most = most_at_once.load();
    while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
    }
    int context = 0;
    for (Group::Pending* p : batch) {
      p->write(context);
    }
    --committing;
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < writes_each; ++i) {
        const int id = w * writes_each + i;
        Group::Pending me;
        me.write = [&, id](int&) { ++committed[static_cast<std::size_t>(id)]; };
        group.run(me, commit);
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
