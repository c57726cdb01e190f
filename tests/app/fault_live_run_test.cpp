// Commands pointed at the files of a run that is still going: a "slow run"
// whose keys come through a FIFO that the test feeds in two halves, so that
// it holds its result file while another command is tried. Whatever the other
// command is told, the slow run ends with its whole result file and a whole
// record, and nothing the refused command was pointed at changes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/outputs.h"
#include "support/example_run.h"
#include "support/fault_process.h"
#include "support/run_fixture.h"

namespace {

namespace fs = std::filesystem;
using rsvp::testing::ChildRun;
using rsvp::testing::RunFixture;

const std::string list = rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/trials.txt");
const std::string answers = rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/answers.keys");
constexpr std::size_t first_half_keys = 370;  // well inside the third block

// Starts `args` (a program on PATH or a path) with its standard error in
// the file `err` and nothing on its input; its process id.
long spawn(const std::vector<std::string>& args, const std::string& err) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for `pid`: its exit status, or 128 + the signal that ended it.
int wait_for(long pid) {
  int status = 0;
  ::waitpid(static_cast<pid_t>(pid), &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The example run on T, writing `results`, with its keys through a FIFO: the
// first half at once, the rest on finish().
class SlowRun {
 public:
  SlowRun(const RunFixture& f, const std::string& results) : f_(f), results_(results) {
    const std::string fifo = f.path("slow-keys");
    ::unlink(fifo.c_str());
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writer_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // opens without a reader
    EXPECT_EQ(::write(writer_, answers.data(), first_half_keys),
              static_cast<ssize_t>(first_half_keys));
    std::vector<std::string> args;
    for (const char* a : {RSVP_BINARY, "--headless", "--quiet", "--keys"}) {
      args.emplace_back(a);
    }
    for (const std::string& a :
         {fifo, std::string("--time-of-day"), std::string("86400"), f.path("T"), results}) {
      args.push_back(a);
    }
    pid_ = spawn(args, f.path("slow.err"));
    // It is under way once it holds the result file and has written its
    // record's first version (its outputs are all open then).
    const auto under_way = [&results] {
      std::error_code ec;
      return rsvp::base::lock_holder(results) != 0 &&
             fs::file_size(results + ".session.json", ec) > 0 && !ec;
    };
    // However slow the machine: it waits for its keys, so it stays under way
    // once there; only a run that ended (a fault) stops the wait.
    while (!under_way() && ::waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(under_way()) << "the slow run ended before it was under way: " << err();
  }
  SlowRun(const SlowRun&) = delete;
  SlowRun& operator=(const SlowRun&) = delete;
  ~SlowRun() {
    if (pid_ > 0) {
      finish();
    }
  }

  long pid() const { return pid_; }

  // Feeds the rest of the keys and waits for the end: the exit status.
  int finish() {
    const std::string rest = answers.substr(first_half_keys);
    EXPECT_EQ(::write(writer_, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(writer_);
    return wait_for(std::exchange(pid_, -1));
  }

  std::string err() const { return f_.read("slow.err"); }

 private:
  const RunFixture& f_;
  std::string results_;
  int writer_ = -1;
  long pid_ = -1;
};

const std::string& complete_results() {
  return rsvp::testing::example_results();
}

// The slow run's result file and record are whole: every line, and a
// record of a complete run that counts them.
void expect_whole(const RunFixture& f, const std::string& results) {
  const std::string got = rsvp::testing::read_file(results);
  EXPECT_TRUE(got == complete_results())
      << results << " holds " << rsvp::testing::split_lines(got).size() << " lines, not the run's";
  const auto record = nlohmann::json::parse(rsvp::testing::read_file(results + ".session.json"));
  EXPECT_EQ(record["ending"]["kind"], "complete");
  EXPECT_EQ(record["ending"]["result_lines"], 162);
  EXPECT_EQ(record["trial_list"]["path"], fs::absolute(f.path("T")).string());
}

// Every entry under `dir` but the slow run's own files: kind, inode, bytes.
std::string snapshot_of(const std::string& dir) {
  std::string out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == "R" || name.rfind("R.session.json", 0) == 0 || name.rfind(".R.", 0) == 0 ||
        name == "slow.err") {
      continue;
    }
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out += name + " " + std::to_string(st.st_ino) + " " +
           (S_ISREG(st.st_mode) ? rsvp::testing::read_file(e.path().string()) : "") + "\n";
  }
  return out;
}

struct Intruder {
  const char* name;
  std::vector<std::string> args;  // "$D/" is the sandbox
  std::string err;                // a line it must say ("" for any)
};

std::vector<std::string> expand(const std::vector<std::string>& args, const RunFixture& f) {
  std::vector<std::string> out;
  for (std::string a : args) {
    if (a.rfind("$D/", 0) == 0) {
      a = f.path(a.substr(3));
    }
    out.push_back(a);
  }
  return out;
}

std::vector<std::string> run_on(const std::vector<std::string>& rest) {
  std::vector<std::string> args = {"--headless", "--keys", "$D/K", "--time-of-day", "86400"};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

// While the slow run holds R: each other command pointed at R, its record, a
// backup name or a link to them is refused (or, for a reader, reads), and
// the slow run ends whole.
TEST(LiveRun, OtherCommandsPointedAtItsFilesLeaveItWhole) {
  const std::vector<Intruder> intruders = {
      {"a run whose result file is the record", run_on({"$D/T", "$D/R.session.json"}),
       "R.session.json is the session record of "},
      {"a run whose trace is the record", run_on({"--trace", "$D/R.session.json", "$D/T", "$D/R2"}),
       "R.session.json is the session record of "},
      {"a run through a link to the record", run_on({"$D/T", "$D/to-record"}),
       "is the session record of "},
      {"a run through a link to the result file", run_on({"$D/T", "$D/to-R"}), "is in use"},
      {"a run whose timing log is the result file",
       run_on({"--timing-log", "$D/R", "$D/T", "$D/R2"}), "is in use by another run"},
      {"make-list over the result file", {"make-list", "--seed", "3", "-o", "$D/R"}, "in use"},
      {"make-list over the record",
       {"make-list", "--seed", "3", "-o", "$D/R.session.json"},
       "session record"},
      {"simulate over the result file",
       {"simulate", "$D/T", "--observer", "threshold=90", "--sessions", "2", "-o", "$D/R"},
       "in use"},
      {"a report of the live file", {"report", "$D/R", "-o", "$D/report"}, ""},
      {"a run on the backup name of the live file", run_on({"$D/T", "$D/R.bak"}), ""},
      {"make-list over the backup name of the live file",
       {"make-list", "--seed", "3", "-o", "$D/R.bak"},
       ""},
      {"a report into the result file", {"report", "$D/T2", "-o", "$D/R"}, "Not a directory"},
  };
  constexpr int rounds = 100;
  for (int round = 0; round < rounds; ++round) {
    const Intruder& in = intruders[static_cast<std::size_t>(round) % intruders.size()];
    SCOPED_TRACE("round " + std::to_string(round) + ": " + in.name);
    RunFixture f(true);
    f.write("T", list);
    f.write("K", answers);
    f.write("T2", complete_results());
    ASSERT_EQ(::symlink("R.session.json", f.path("to-record").c_str()), 0);
    ASSERT_EQ(::symlink("R", f.path("to-R").c_str()), 0);
    SlowRun slow(f, f.path("R"));
    const std::string before = snapshot_of(f.path(""));
    const ChildRun other = rsvp::testing::run_rsvp_child(expand(in.args, f), {});
    EXPECT_LT(other.status, 128) << "ended by a signal";
    if (!in.err.empty()) {
      EXPECT_EQ(other.status, 1) << other.err;
      EXPECT_NE(other.err.find(in.err), std::string::npos) << other.err;
      EXPECT_EQ(snapshot_of(f.path("")), before) << other.err;
    }
    EXPECT_EQ(slow.finish(), 0) << slow.err();
    expect_whole(f, f.path("R"));
  }
}

// A live run's result file R.bak is not moved to R.bak.1 by a run on R.
TEST(LiveRun, ItsFileIsNeverRotatedAsABackup) {
  RunFixture f(true);
  f.write("T", list);
  f.write("K", answers);
  f.write("R", "an earlier participant\n");
  SlowRun slow(f, f.path("R.bak"));
  const ChildRun other = rsvp::testing::run_rsvp_child(expand(run_on({"$D/T", "$D/R"}), f), {});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, "rsvp: cannot keep a backup of " + f.path("R") + ": " + f.path("R.bak") +
                           " is in use by another run (process " + std::to_string(slow.pid()) +
                           ")\n");
  EXPECT_EQ(f.read("R"), "an earlier participant\n");
  EXPECT_EQ(slow.finish(), 0) << slow.err();
  EXPECT_TRUE(f.read("R.bak") == complete_results());
  EXPECT_FALSE(f.exists("R.bak.1"));
}

// Seen from another PID namespace, a live run's lock is held by process 0:
// still held, by a process this run cannot name.
TEST(LiveRun, AHolderSeenFromAnotherPidNamespaceStillHoldsIt) {
  if (std::system("unshare -p -f true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no PID namespace can be made here (unshare -p -f)";
  }
  RunFixture f(true);
  f.write("T", list);
  f.write("K", answers);
  SlowRun slow(f, f.path("R"));
  std::vector<std::string> args = {"unshare", "-p", "-f", RSVP_BINARY};
  for (const std::string& a : expand(run_on({"$D/T", "$D/R"}), f)) {
    args.push_back(a);
  }
  EXPECT_EQ(wait_for(spawn(args, f.path("other.err"))), 1);
  EXPECT_EQ(f.read("other.err"),
            "rsvp: " + f.path("R") + " is in use by another run (process unknown)\n");
  EXPECT_EQ(slow.finish(), 0) << slow.err();
  expect_whole(f, f.path("R"));
}

// The record's last write fails (its directory has been renamed away while
// the result file stays open): the run says so last and ends with status 1.
TEST(LiveRun, ARecordThatCannotBeWrittenAtTheEndMakesTheStatusOne) {
  RunFixture f(true);
  f.write("T", list);
  fs::create_directory(f.path("d"));
  SlowRun slow(f, f.path("d/R"));
  fs::rename(f.path("d"), f.path("moved"));
  EXPECT_EQ(slow.finish(), 1);
  const std::vector<std::string> lines = rsvp::testing::split_lines(slow.err());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("rsvp: cannot write the session record " + f.path("d/R") +
                                   ".session.json: No such file or directory",
                               0),
            0u)
      << slow.err();
  EXPECT_TRUE(f.read("moved/R") == complete_results());
}

}  // namespace
