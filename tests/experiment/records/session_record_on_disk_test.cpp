// The session record as it is on disk while a run goes on, each run the
// program's own process: every record synced before it is renamed into
// place, the record between blocks counting the block's counter line, and a
// failure of the last write told even after an earlier one was.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_process.h"
#include "support/run_fixture.h"
#include "support/traced_run.h"

namespace {

using Json = nlohmann::json;
using rsvp::testing::repeat;
using rsvp::testing::RunFixture;
using rsvp::testing::split_lines;
using rsvp::testing::strace_program;

// Block -2: its two demonstrations and 14 trials, and nothing after it.
std::string one_block_list() {
  return "b c D f g h k\nx y Z w v t s\n" + repeat("1 p t K r M n s\n", 14);
}

// The general instructions, the demonstrations and block -2's opening
// screen, then `rest`.
std::string to_first_trial(const std::string& rest) {
  return "\r\rAB\r\rAB\r\r\r" + rest;
}

// Block -2 answered whole; the run then awaits the key after the block.
const std::string block_keys = to_first_trial(repeat("KM\r\r", 14));

std::vector<std::string> run_args(const RunFixture& f, const std::string& keys) {
  return {"--headless", "--keys", keys, "--time-of-day", "1", f.path("T"), f.path("R")};
}

// ---- Synced before the rename ----

// Runs the program with `program_args` under strace, its syncs and renames
// written to `log`; its own output to files in `f`. Returns its exit status.
int run_traced(const RunFixture& f, const std::string& log,
               const std::vector<std::string>& program_args) {
  std::vector<std::string> command = {RSVP_BINARY};
  command.insert(command.end(), program_args.begin(), program_args.end());
  return rsvp::testing::run_traced("fsync,fdatasync,rename,renameat,renameat2", log, command,
                                   f.path("out"), f.path("err"));
}

// The last part of a path.
std::string base_name(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// A crash (or a power cut) right after a rename must find the new record's
// bytes on the disk, never an empty or partial file in the record's place:
// in the system calls of a run, as strace shows them with each descriptor's
// path, every rename of a temporary record comes after a successful fsync
// (or fdatasync) of that same file. One block, then the key script ends:
// the record is written at the start, at the block's counter line and at
// the end.
TEST(SessionRecordOnDisk, EachRecordIsSyncedBeforeItIsRenamedIntoPlace) {
  const std::string strace = strace_program();
  if (strace.empty()) {
    GTEST_SKIP() << "strace is not installed (Debian: strace)";
  }
  RunFixture f;
  f.write("T", one_block_list());
  f.write("K", block_keys);
  const int status = run_traced(f, f.path("calls"), run_args(f, f.path("K")));
  // Where tracing is not allowed (no ptrace in a container) strace traces nothing.
  if (status == 126 || status == 127 || f.read("calls").empty()) {
    GTEST_SKIP() << "strace cannot trace the run here: " << f.read("err");
  }
  ASSERT_EQ(status, 1) << f.read("err");
  ASSERT_NE(f.read("err").find("the key script ended"), std::string::npos) << f.read("err");
  const std::string temp_prefix = ".R.session.json.";
  std::set<std::string> synced;  // the temporary records synced so far
  int renamed = 0;
  for (const std::string& call : split_lines(f.read("calls"))) {
    SCOPED_TRACE(call);
    const std::size_t open_paren = call.find('(');
    if (open_paren == std::string::npos) {
      continue;
    }
    if (call.find("sync(") != std::string::npos) {
      const std::size_t from = call.find('<', open_paren);
      const std::size_t to = call.find('>', from);
      if (from != std::string::npos && to != std::string::npos &&
          call.find(") = 0") != std::string::npos) {
        synced.insert(base_name(call.substr(from + 1, to - from - 1)));
      }
      continue;
    }
    const std::size_t from = call.find('"', open_paren);
    const std::size_t to = call.find('"', from + 1);
    if (call.find("rename") == std::string::npos || to == std::string::npos) {
      continue;
    }
    const std::string temp = base_name(call.substr(from + 1, to - from - 1));
    if (temp.rfind(temp_prefix, 0) != 0) {
      continue;
    }
    EXPECT_NE(call.find("R.session.json\""), std::string::npos) << "renamed over the record";
    EXPECT_EQ(synced.count(temp), 1u) << "renamed before it was synced";
    ++renamed;
  }
  EXPECT_EQ(renamed, 3) << f.read("calls");
}

Json record_at(const std::string& path);

// A simulated session's files are synced once each, when complete, not per
// line or block: each result file once, each record once before its one
// rename into place, and the record on disk is the whole session's.
TEST(SessionRecordOnDisk, SimulatedSessionFilesAreSyncedOnceEachWhenComplete) {
  const std::string strace = strace_program();
  if (strace.empty()) {
    GTEST_SKIP() << "strace is not installed (Debian: strace)";
  }
  RunFixture f;
  f.write("T", rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/trials.txt"));
  const int status =
      run_traced(f, f.path("calls"),
                 {"simulate", f.path("T"), "--observer", "threshold=90", "--sessions", "2",
                  "--jobs", "1", "--results", f.path("D"), "-o", f.path("out.csv")});
  if (status == 126 || status == 127 || f.read("calls").empty()) {
    GTEST_SKIP() << "strace cannot trace the run here: " << f.read("err");
  }
  ASSERT_EQ(status, 0) << f.read("err");
  std::map<std::string, int> syncs, renames;  // by the file's last name
  for (const std::string& call : split_lines(f.read("calls"))) {
    const std::size_t from = call.find(call.find("sync(") != std::string::npos ? '<' : '"');
    const std::size_t to = call.find_first_of(">\"", from + 1);
    if (from == std::string::npos || to == std::string::npos ||
        call.find(") = 0") == std::string::npos) {
      continue;
    }
    const std::string name = base_name(call.substr(from + 1, to - from - 1));
    ++(call.find("sync(") != std::string::npos ? syncs : renames)[name];
  }
  for (const std::string session : {"session-000001.txt", "session-000002.txt"}) {
    SCOPED_TRACE(session);
    EXPECT_EQ(syncs[session], 1) << f.read("calls");
    int record_syncs = 0, record_renames = 0;
    for (const auto& [name, n] : syncs) {
      record_syncs += name.rfind("." + session + ".session.json.", 0) == 0 ? n : 0;
    }
    for (const auto& [name, n] : renames) {
      record_renames += name.rfind("." + session + ".session.json.", 0) == 0 ? n : 0;
    }
    EXPECT_EQ(record_syncs, 1) << f.read("calls");
    EXPECT_EQ(record_renames, 1) << f.read("calls");
    const Json record = record_at(f.path("D/" + session + ".session.json"));
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["blocks"].size(), 6u);
    EXPECT_EQ(record["ending"]["kind"], "complete");
    EXPECT_EQ(record["ending"]["result_lines"], 162);
  }
}

// ---- Between blocks ----

// The record at `path` when it is there and whole JSON, else null.
Json record_at(const std::string& path) {
  return Json::parse(rsvp::testing::read_file(path), nullptr, false);
}

// After block -2 the run waits for its next key (the keys come through a
// FIFO the test holds open), and the record on disk is the one renamed into
// place at the block's counter line: it lists the block and counts its 14
// result lines and its counter line, as the result file then holds them.
TEST(SessionRecordOnDisk, BetweenBlocksItCountsTheBlocksLinesAndItsCounterLine) {
  RunFixture f;
  f.write("T", one_block_list());
  ASSERT_EQ(::mkfifo(f.path("keys").c_str(), 0600), 0);
  const int writer = ::open(f.path("keys").c_str(), O_RDWR | O_CLOEXEC);  // no wait to open
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, block_keys.data(), block_keys.size()),
            static_cast<ssize_t>(block_keys.size()));
  rsvp::testing::Children child;
  child.start(run_args(f, f.path("keys")));
  child.go();
  // Waits for the block's record (or gives up after a minute, which no
  // machine needs for a block on the virtual clock).
  Json between;
  for (int i = 0; i < 12000; ++i) {
    between = record_at(f.path("R.session.json"));
    if (between.is_object() && between["blocks"].size() == 1) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string results_then = f.read("R");
  ::close(writer);  // the key script ends: the run ends
  const rsvp::testing::ChildRun run = child.wait()[0];
  ASSERT_TRUE(run.started) << run.out;
  EXPECT_EQ(run.status, 1) << run.err;
  ASSERT_TRUE(between.is_object() && between["blocks"].size() == 1) << between.dump();
  EXPECT_EQ(between["ending"]["kind"], "running");
  EXPECT_EQ(between["ending"]["result_lines"], 15);
  EXPECT_EQ(split_lines(results_then).size(), 15u);
  EXPECT_EQ(split_lines(results_then).back().rfind("c2: ", 0), 0u) << results_then;
  const Json last = record_at(f.path("R.session.json"));
  EXPECT_EQ(last["ending"]["kind"], "key_script_ended");
  EXPECT_EQ(last["ending"]["result_lines"], 15);
}

// ---- A record that cannot be written ----

// Under a file size limit below the record's size every write of the record
// fails, while the run's two result lines fit: the first failure is told
// once as the run goes on, and the failure of the last write is told again,
// without "the run goes on", since it is the record the run leaves.
TEST(SessionRecordOnDisk, AFailedLastWriteIsToldAlsoAfterAnEarlierWarning) {
  RunFixture f;
  f.write("T", one_block_list());
  f.write("K", to_first_trial("KM\r\rKM\r\r"));
  constexpr long limit_bytes = 1024;  // a record holds the command line, host, options...
  const auto run = rsvp::testing::run_rsvp_child(run_args(f, f.path("K")), {false, limit_bytes});
  ASSERT_TRUE(run.started) << run.out;
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string failed =
      "rsvp: cannot write the session record " + f.path("R.session.json") + ": File too large";
  std::vector<std::string> told;
  for (const std::string& line : split_lines(run.err)) {
    if (line.find("session record") != std::string::npos) {
      told.push_back(line);
    }
  }
  EXPECT_EQ(told, (std::vector<std::string>{failed + "; the run goes on", failed})) << run.err;
  EXPECT_NE(run.err.find("the key script ended"), std::string::npos) << run.err;
  EXPECT_EQ(split_lines(f.read("R")).size(), 2u);
}

}  // namespace
