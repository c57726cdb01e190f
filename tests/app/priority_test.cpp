// --priority realtime: the presenting thread runs SCHED_FIFO with its memory
// locked where the system permits it, and the session record says so; where it
// does not, one line says why and how to permit it, and the run goes on at
// normal priority. Each run here is on the real clock and ends at its first
// key wait (an empty key script), after the record has been written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/fault_process.h"
#include "support/run_fixture.h"

namespace {

using nlohmann::json;

struct PriorityRun {
  rsvp::testing::ChildRun child;
  json record;
};

PriorityRun run_at(const rsvp::testing::RunFixture& f, const std::vector<std::string>& priority,
                   const rsvp::testing::ChildLimits& limits) {
  std::vector<std::string> args = {"--headless", "--realtime", "--quiet", "--keys",
                                   f.path("keys.txt")};
  args.insert(args.end(), priority.begin(), priority.end());
  args.push_back(RSVP_SOURCE_DIR "/examples/trials.txt");
  args.push_back(f.path("results.txt"));
  PriorityRun run{rsvp::testing::run_rsvp_child(args, limits), {}};
  if (f.exists("results.txt.session.json")) {
    run.record = json::parse(f.read("results.txt.session.json"));
  }
  return run;
}

// AddressSanitizer's runtime replaces mlockall by a call that does nothing
// and returns 0, so that a sanitizer build always finds its memory locked;
// the normal build checks that the lock is refused.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool mlockall_is_a_no_op = true;
#else
constexpr bool mlockall_is_a_no_op = false;
#endif

constexpr const char* fallback =
    "rsvp: real-time priority is not permitted (Operation not permitted); the run goes on at "
    "normal priority. To permit it, raise this user's rtprio limit";

TEST(Priority, WithoutPermissionOneLineSaysHowToPermitItAndTheRunGoesOnAtNormal) {
  rsvp::testing::RunFixture f;
  ::chmod(f.path("").c_str(), 0777);  // the unprivileged child writes here
  f.write("keys.txt", "");
  const PriorityRun run = run_at(f, {"--priority", "realtime"},
                                 {.unprivileged = ::geteuid() == 0, .no_realtime = true});
  ASSERT_TRUE(run.child.started) << run.child.out;
  EXPECT_EQ(run.child.status, 1);  // the key script ended, as it would at normal priority
  EXPECT_TRUE(run.child.err.starts_with(fallback)) << run.child.err;
  EXPECT_NE(run.child.err.find("CAP_SYS_NICE"), std::string::npos) << run.child.err;
  EXPECT_NE(run.child.err.find("rsvp: the key script ended while a key was awaited"),
            std::string::npos)
      << run.child.err;
  ASSERT_TRUE(run.record.is_object());
  EXPECT_EQ(run.record["options"]["priority"], "realtime");  // asked for
  EXPECT_EQ(run.record["display"]["priority"], "normal");    // had
  if (!mlockall_is_a_no_op) {
    EXPECT_EQ(run.record["display"]["memory_locked"], false);
  }
}

TEST(Priority, PermittedTheRecordSaysRealtimeAndLockedAndNoLineIsWritten) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root (CAP_SYS_NICE, CAP_IPC_LOCK) to be permitted real-time priority";
  }
  const struct {
    std::vector<std::string> args;
    const char* asked;
    const char* had;
  } cases[] = {
      {{"--priority", "realtime"}, "realtime", "realtime"},
      {{"--priority", "normal"}, "normal", "normal"},
      {{}, "normal", "normal"},  // headless, the default is normal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    rsvp::testing::RunFixture f;
    f.write("keys.txt", "");
    const PriorityRun run = run_at(f, c.args, {});
    ASSERT_TRUE(run.child.started) << run.child.out;
    EXPECT_EQ(run.child.err, "rsvp: the key script ended while a key was awaited\n");
    ASSERT_TRUE(run.record.is_object());
    EXPECT_EQ(run.record["options"]["priority"], c.asked);
    EXPECT_EQ(run.record["display"]["priority"], c.had);
    EXPECT_EQ(run.record["display"]["memory_locked"], std::string(c.had) == "realtime");
  }
}

}  // namespace
