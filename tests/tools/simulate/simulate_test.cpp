// Simulated sessions: a whole run with the observer at the keyboard, the
// batch tool's CSV (whatever the threads, whatever the shards), and the
// virtual clock's jumps, which must leave a run's timeline as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "base/outputs.h"
#include "clock/clock.h"
#include "clock/tick_source.h"
#include "experiment/driver.h"
#include "experiment/records/timing_log.h"
#include "experiment/run_state.h"
#include "pc/interrupt.h"
#include "pc/pc.h"
#include "pc/trace.h"
#include "support/fault_process.h"
#include "support/pc_fixture.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "support/tree_state.h"
#include "support/whole_or_none.h"
#include "tools/make_list/make_list.h"
#include "tools/show/show.h"
#include "tools/simulate/batch.h"
#include "tools/simulate/simulate.h"

namespace {

using rsvp::testing::read_file;
using rsvp::testing::read_stream;
using rsvp::testing::RunFixture;
using rsvp::testing::split_lines;

const std::string examples = RSVP_SOURCE_DIR "/examples/";

using Tool = rsvp::testing::ToolRun;
using rsvp::testing::tree_state;

Tool simulate(const std::vector<std::string>& args) {
  rsvp::pc::clear_interrupt();
  return rsvp::testing::run_tool(rsvp::tools::simulate_main, args);
}

// The final lett2_time + lett3_time of each row of a CSV.
std::vector<int> final_sums(const std::string& csv) {
  std::vector<int> sums;
  const auto lines = split_lines(csv);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    long long session = 0, tod = 0;
    unsigned long long seed = 0;
    int l2 = 0, l3 = 0;
    EXPECT_EQ(
        std::sscanf(lines[i].c_str(), "%lld,%lld,%llu,%d,%d", &session, &tod, &seed, &l2, &l3), 5);
    sums.push_back(l2 + l3);
  }
  return sums;
}

TEST(Simulate, ASessionIsTheSameForTheSameSpecListAndTimeOfDay) {
  RunFixture f;
  auto run = [&](const std::string& spec, const std::string& results) {
    std::FILE* out = std::tmpfile();
    const int status = rsvp::app::run_program({"--headless", "--observer", spec, "--time-of-day",
                                               "777", examples + "trials.txt", f.path(results)},
                                              out, out);
    std::fclose(out);
    return status;
  };
  ASSERT_EQ(run("threshold=70,seed=5", "a.txt"), 0);
  ASSERT_EQ(run("threshold=70,seed=5", "b.txt"), 0);
  ASSERT_EQ(run("threshold=70,seed=6", "c.txt"), 0);
  EXPECT_EQ(split_lines(f.read("a.txt")).size(), 162u);
  EXPECT_EQ(f.read("a.txt"), f.read("b.txt"));
  EXPECT_NE(f.read("a.txt"), f.read("c.txt"));  // the seed matters
}

TEST(Simulate, ARunRefusesABadSpecInOneLineNamingTheKeyBeforeTouchingAFile) {
  RunFixture f;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(rsvp::app::run_program({"--headless", "--observer", "threshold=80,slope=-2",
                                    examples + "trials.txt", f.path("r.txt")},
                                   stdout, err),
            1);
  EXPECT_EQ(read_stream(err),
            "rsvp: --observer: slope must be a number above 0 and at most 1000, not \"-2\"\n");
  std::fclose(err);
  EXPECT_FALSE(f.exists("r.txt"));
}

TEST(Simulate, AStrongerObserverEndsWithShorterDurationsOverTheSameSeeds) {
  const Tool strong = simulate(
      {examples + "trials.txt", "--observer", "threshold=50", "--sessions", "40", "--seed", "11"});
  const Tool weak = simulate(
      {examples + "trials.txt", "--observer", "threshold=130", "--sessions", "40", "--seed", "11"});
  ASSERT_EQ(strong.status, 0) << strong.err;
  ASSERT_EQ(weak.status, 0) << weak.err;
  const auto s = final_sums(strong.out);
  const auto w = final_sums(weak.out);
  ASSERT_EQ(s.size(), 40u);
  ASSERT_EQ(w.size(), 40u);
  int shorter = 0;
  double mean_s = 0, mean_w = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    shorter += s[i] < w[i];
    mean_s += s[i] / 80.0;  // the mean of the two staircases, over the sessions
    mean_w += w[i] / 80.0;
  }
  EXPECT_GE(shorter, 36) << "sessions where the stronger observer ended shorter";
  EXPECT_LT(mean_s + 30, mean_w);
}

TEST(Simulate, TheCsvIsTheSameWhateverTheThreadsAndShardsConcatenateToTheWhole) {
  const std::vector<std::string> base = {examples + "trials.txt",
                                         "--observer",
                                         "threshold=90,repetition=0.5",
                                         "--sessions",
                                         "24",
                                         "--seed",
                                         "3"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    const Tool t = simulate(args);
    EXPECT_EQ(t.status, 0) << t.err;
    return t.out;
  };
  const std::string one = with({"--jobs", "1"});
  EXPECT_EQ(split_lines(one).size(), 25u);
  EXPECT_EQ(with({"--jobs", "8"}), one);
  std::string parts;
  for (const char* shard : {"1/5", "2/5", "3/5", "4/5", "5/5"}) {
    parts += with({"--shard", shard, "--jobs", "3"});
  }
  EXPECT_EQ(parts, one);
  EXPECT_EQ(with({"--shard", "7/7", "--jobs", "2"}).substr(0, 3), "21,");  // no header
}

// A batch's default threads follow the CPUs it is given (taskset, a cgroup, a
// cluster's job), not the machine's count.
TEST(Simulate, TheDefaultThreadsAreTheCpusTheProcessMayRunOn) {
  cpu_set_t mine;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int first = 0;
  while (!CPU_ISSET(first, &mine)) {
    ++first;
  }
  int seen = 0;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0) {
      seen = rsvp::tools::usable_cpus();
    }
  });
  pinned.join();
  EXPECT_EQ(seen, 1);
}

TEST(Simulate, KeptResultFilesAreThoseOfTheSameSessionRunAlone) {
  RunFixture f;
  const Tool t = simulate({examples + "trials.txt", "--observer", "threshold=60", "--sessions", "3",
                           "--seed", "9", "--results", f.path("kept"), "-o", f.path("out.csv")});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.err.find("3 sessions"), std::string::npos) << t.err;
  const auto rows = split_lines(f.read("out.csv"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].substr(0, 56), "session,time_of_day,observer_seed,lett2_time,lett3_time,");
  EXPECT_EQ(rows[3].substr(rows[3].size() - 9), ",complete");

  const rsvp::tools::SessionSeeds seeds = rsvp::tools::seeds_of(9, 2);
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(rsvp::app::run_program(
                {"--headless", "--observer",
                 "threshold=60,seed=" + std::to_string(seeds.observer_seed), "--time-of-day",
                 std::to_string(seeds.time_of_day), examples + "trials.txt", f.path("alone.txt")},
                out, out),
            0);
  std::fclose(out);
  EXPECT_EQ(f.read("kept/session-000002.txt"), f.read("alone.txt"));
  // Its session record says how it ran and with which seeds.
  const auto record = nlohmann::json::parse(f.read("kept/session-000002.txt.session.json"));
  EXPECT_EQ(record["ending"]["kind"], "complete");
  EXPECT_EQ(record["ending"]["result_lines"], 162);
  EXPECT_EQ(record["options"]["observer"],
            "threshold=60,slope=3,guess=0.02,lapse=0.02,repetition=0.3,seed=" +
                std::to_string(seeds.observer_seed));
  EXPECT_EQ(record["options"]["time_of_day"], seeds.time_of_day);
  EXPECT_EQ(record["blocks"].size(), 6u);
  EXPECT_EQ(rows[2].substr(0, rows[2].find(',', rows[2].find(',') + 1)),
            "2," + std::to_string(seeds.time_of_day));
  // rsvp show names the observer, the batch's seed and where the time of day
  // came from; the same session run alone was given its time of day.
  const std::string spec = record["options"]["observer"];
  const struct {
    std::string file;
    std::vector<std::string> parts;
  } shows[] = {
      {"kept/session-000002.txt",
       {"seeded from the time of day " + std::to_string(seeds.time_of_day) +
            " (derived by rsvp simulate from the batch seed 9)",
        "keys        a simulated participant: " + spec + ", batch seed 9"}},
      {"alone.txt",
       {"seeded from the time of day " + std::to_string(seeds.time_of_day) +
            " (given by --time-of-day)",
        "keys        a simulated participant: " + spec + "\n"}},
  };
  for (const auto& c : shows) {
    SCOPED_TRACE(c.file);
    const Tool shown = rsvp::testing::run_tool(rsvp::tools::show_main, {f.path(c.file)});
    ASSERT_EQ(shown.status, 0) << shown.err;
    for (const std::string& part : c.parts) {
      EXPECT_NE(shown.out.find(part), std::string::npos) << part << "\n" << shown.out;
    }
  }
}

// The session files of an earlier batch are kept as a run keeps its result
// file; a session whose file the policy cannot open ends, named, and nothing
// of it is touched, while the others complete.
TEST(Simulate, AnEarlierSessionFileIsKeptAndOneThatCannotBeOpenedEndsItsSession) {
  RunFixture f;
  ASSERT_EQ(::mkdir(f.path("kept").c_str(), 0755), 0);
  const std::string earlier =
      "-2 0 5 R 2 <d w S x S m k> <S S *>[0] l2:1 l3:2 s2:1 s3:1 160\nc2: 0 c3: 0 r2: 1 r3: 0\n";
  f.write("kept/session-000002.txt", earlier);
  ASSERT_EQ(::mkdir(f.path("kept/session-000003.txt.session.json").c_str(), 0755), 0);
  const Tool t = simulate(
      {examples + "trials.txt", "--observer", "", "--sessions", "3", "--results", f.path("kept")});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(f.read("kept/session-000002.txt.bak"), earlier);
  EXPECT_EQ(split_lines(f.read("kept/session-000002.txt")).size(), 162u);
  EXPECT_NE(t.err.find("rsvp: " + f.path("kept/session-000002.txt") +
                       " already existed; its contents are kept in " +
                       f.path("kept/session-000002.txt.bak") + "\n"),
            std::string::npos)
      << t.err;
  EXPECT_FALSE(f.exists("kept/session-000003.txt"));
  const auto rows = split_lines(t.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].substr(rows[1].size() - 9), ",complete");
  EXPECT_EQ(rows[2].substr(rows[2].size() - 9), ",complete");
  EXPECT_NE(rows[3].find(",,,,,,,,,,,,,,,,,,,,,,,,,ended"), std::string::npos) << rows[3];
  EXPECT_NE(t.err.find("session 3 did not complete: rsvp: cannot open the session record " +
                       f.path("kept/session-000003.txt.session.json") + ": Is a directory"),
            std::string::npos)
      << t.err;
}

// Before the trial list is read or any file touched, the batch is refused
// when an output is an input, another output or another output's backup: the
// CSV, each session's result file and record in --results DIR (of the
// sessions of this batch), the trial list.
TEST(Simulate, RefusesAnOutputThatIsAnInputOrAnotherOutputTouchingNothing) {
  RunFixture f;
  f.write("T", read_file(examples + "trials.txt"));
  ASSERT_EQ(::mkdir(f.path("rd").c_str(), 0755), 0);
  f.write("rd/session-000001.txt", "an earlier batch's session\n");
  f.write("rd/session-000002.txt", read_file(examples + "trials.txt"));
  ASSERT_EQ(::mkdir(f.path("links").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("../T", f.path("links/session-000003.txt.session.json").c_str()), 0);
  const std::string t = f.path("T"), rd = f.path("rd"), rd2 = f.path("rd2");
  const struct {
    std::string trials;
    std::vector<std::string> more;
    std::string err;
  } cases[] = {
      {t, {"-o", t}, "rsvp: -o names the trial list " + t + "; choose another file"},
      {t,
       {"--results", rd, "-o", rd + "/session-000001.txt"},
       "rsvp: -o names the result file of session 1 " + rd +
           "/session-000001.txt; choose another file"},
      {t,
       {"--results", rd2, "-o", rd2 + "/session-000002.txt.session.json"},
       "rsvp: -o names the session record of session 2 " + rd2 +
           "/session-000002.txt.session.json; choose another file"},
      {t,
       {"--results", rd, "-o", rd + "/session-000003.txt.bak.2"},
       "rsvp: -o names " + rd +
           "/session-000003.txt.bak.2, a backup of the result file of session 3 " + rd +
           "/session-000003.txt; choose another file"},
      {rd + "/session-000002.txt",
       {"--results", rd},
       "rsvp: the result file of session 2 " + rd + "/session-000002.txt is the trial list"},
      {t,
       {"--results", f.path("links")},
       "rsvp: the session record of session 3 " + f.path("links/session-000003.txt.session.json") +
           " is the trial list " + t},
      {t, {"--results", t}, "rsvp: cannot use the result directory " + t + ": Not a directory"},
      {t, {"-o", rd}, "rsvp: cannot open the CSV file " + rd + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = {c.trials, "--observer", "", "--sessions", "3"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const auto before = tree_state(f.path(""));
    const Tool r = simulate(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree_state(f.path("")), before);
  }
}

// A session file of no session of this batch is a file like any other: -o
// over it keeps it as NAME.bak, and the CSV is the batch's.
TEST(Simulate, TheCsvOverAnEarlierFileKeepsItAsABackup) {
  RunFixture f;
  ASSERT_EQ(::mkdir(f.path("rd").c_str(), 0755), 0);
  f.write("rd/session-000005.txt", "an earlier batch's session 5\n");
  const std::vector<std::string> args = {
      examples + "trials.txt", "--observer", "threshold=70", "--sessions", "3", "--seed", "4"};
  const Tool alone = simulate(args);
  std::vector<std::string> to_file = args;
  to_file.insert(to_file.end(), {"--results", f.path("rd"), "-o", f.path("rd/session-000005.txt")});
  const Tool t = simulate(to_file);
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.err.rfind("rsvp: " + f.path("rd/session-000005.txt") +
                            " already existed; its contents are kept in " +
                            f.path("rd/session-000005.txt.bak") + "\n",
                        0),
            0u)
      << t.err;
  EXPECT_EQ(f.read("rd/session-000005.txt.bak"), "an earlier batch's session 5\n");
  EXPECT_EQ(f.read("rd/session-000005.txt"), alone.out);
}

// A CSV that cannot be written whole is not left torn: the part written is
// removed (the earlier file stays in its backup), and the batch says why.
TEST(Simulate, ACsvThatCannotBeWrittenWholeIsNotLeft) {
  RunFixture f;
  f.write("out.csv", "an earlier summary\n");  // 40 rows have some 8000 bytes
  rsvp::testing::expect_written_whole_or_not_at_all(
      f, "out.csv", "rsvp simulate: cannot write the CSV file ", [](const std::string& path) {
        return simulate(
            {examples + "trials.txt", "--observer", "", "--sessions", "40", "-o", path});
      });
}

// A run in progress (its keys from a FIFO that no one writes) holds R: every
// tool refuses to write it, by any name, and touches nothing.
TEST(Simulate, TheToolsRefuseAFileThatALiveRunHolds) {
  RunFixture f;
  f.write("T", read_file(examples + "trials.txt"));
  ASSERT_EQ(::mkdir(f.path("rd").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(f.path("keys").c_str(), 0600), 0);
  const int writer = ::open(f.path("keys").c_str(), O_RDWR | O_CLOEXEC);  // no wait to open
  ASSERT_GE(writer, 0);
  rsvp::testing::Children live;
  live.start(
      {"--headless", "--keys", f.path("keys"), f.path("T"), f.path("rd/session-000001.txt")});
  live.go();
  const std::string r = f.path("rd/session-000001.txt");
  // Held, and its record written at the start: the run then waits for a key.
  while (rsvp::base::lock_holder(r) != live.pid(0) ||
         f.read("rd/session-000001.txt.session.json").find("\"running\"") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::symlink(r.c_str(), f.path("to-R").c_str()), 0);
  const std::string in_use =
      " is in use by another run (process " + std::to_string(live.pid(0)) + ")";
  const std::string t = f.path("T");
  const struct {
    rsvp::testing::ToolMain main;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {rsvp::tools::make_list_main, {"--seed", "3", "-o", r}, "rsvp: " + r + in_use},
      {rsvp::tools::make_list_main,
       {"--answers", f.path("to-R")},
       "rsvp: " + f.path("to-R") + in_use},
      {rsvp::tools::simulate_main,
       {t, "--observer", "", "--sessions", "2", "-o", r},
       "rsvp: " + r + in_use},
      {rsvp::tools::simulate_main,
       {t, "--observer", "", "--sessions", "2", "--results", f.path("rd")},
       "rsvp: " + r + in_use},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto before = tree_state(f.path(""));
    rsvp::pc::clear_interrupt();
    const Tool run = rsvp::testing::run_tool(c.main, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err + "\n");
    EXPECT_EQ(tree_state(f.path("")), before);
  }
  ::kill(static_cast<pid_t>(live.pid(0)), SIGKILL);
  live.wait();
  ::close(writer);
}

// A count of sessions that could never be held in memory starts at once and
// stops at a signal, its rows those of the sessions before the stop.
TEST(Simulate, AHugeBatchStreamsItsSessionsAndStopsAtASignal) {
  RunFixture f;
  rsvp::testing::Children batch;
  batch.start({"simulate", examples + "trials.txt", "--observer", "threshold=90", "--sessions",
               "1000000000", "--jobs", "4", "-o", f.path("out.csv")});
  batch.go();
  while (split_lines(f.read("out.csv")).size() < 2) {  // the first 64 KiB are written
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(static_cast<pid_t>(batch.pid(0)), SIGINT);
  const rsvp::testing::ChildRun run = batch.wait()[0];
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(" complete, stopped by a signal"), std::string::npos) << run.err;
  const auto rows = split_lines(f.read("out.csv"));
  ASSERT_GT(rows.size(), 2u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].substr(0, rows[i].find(',')), std::to_string(i));
    ASSERT_EQ(rows[i].substr(rows[i].size() - 9), ",complete");
  }
}

TEST(Simulate, RefusesABadCommandLineAndASpecWithASeed) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string trials = examples + "trials.txt";
  for (const Case& c :
       {Case{{trials, "--observer", "lapse=3", "--sessions", "2"}, "lapse"},
        Case{{trials, "--observer", "seed=4", "--sessions", "2"}, "seed"},
        Case{{trials, "--observer", "", "--sessions", "0"}, "--sessions"},
        Case{{trials, "--observer", "", "--sessions", "2", "--shard", "3/2"}, "--shard"},
        Case{{trials, "--sessions", "2"}, "--observer"},
        Case{{trials, "--observer", "", "--sessions", "2", "--seed", "-1"},
             "--seed: needs a whole number from 0 to 18446744073709551615, not \"-1\""},
        Case{{trials, "--observer", "", "--sessions", "2", "--seed", "18446744073709551616"},
             "--seed: needs a whole number from 0 to 18446744073709551615"}}) {
    const Tool t = simulate(c.args);
    EXPECT_EQ(t.status, 2) << c.message;
    EXPECT_NE(t.err.find(c.message), std::string::npos) << t.err;
  }
}

TEST(Simulate, ASessionThatCannotCompleteIsCountedAndNamed) {
  RunFixture f;
  f.write("short.txt", "b c D f g h k\n");  // the list ends at the second demonstration line
  const Tool t = simulate({f.path("short.txt"), "--observer", "", "--sessions", "2"});
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.out.find(",ended\n"), std::string::npos) << t.out;
  EXPECT_NE(t.err.find("0 complete"), std::string::npos) << t.err;
  EXPECT_NE(t.err.find("session 1 did not complete"), std::string::npos) << t.err;
}

// A tick source that moves one tick per poll, as the virtual clock did before
// it learnt to jump.
class OneTickPerPoll final : public rsvp::clock::TickSource {
 public:
  std::int64_t now() override { return ticks_; }
  void between_polls() override { ++ticks_; }
  void restart() override { ticks_ = 0; }

 private:
  std::int64_t ticks_ = 0;
};

struct Timeline {
  std::string trace, timing, results;
  int hooks = 0;
};

Timeline whole_run(rsvp::clock::TickSource& ticks, const std::string& keys) {
  rsvp::clock::Clock clock(ticks, 1234);
  rsvp::testing::ScriptedBackend backend;
  backend.keys = keys;
  const auto stroke = rsvp::pc::StrokeFont::load();
  const auto text = rsvp::pc::TextFont::load();
  rsvp::pc::Pc pc(backend, clock, stroke, text, nullptr);
  rsvp::experiment::RunState state;
  std::FILE* trace_file = std::tmpfile();
  std::FILE* timing_file = std::tmpfile();
  rsvp::experiment::TimingLog timing(
      timing_file, state.label, [&ticks] { return rsvp::clock::duration_of(ticks.now()).count(); });
  rsvp::pc::Trace trace(trace_file, clock);
  clock.add_listener(&timing);
  clock.add_listener(&trace);
  pc.set_trace(&trace);
  Timeline t;
  clock.set_poll_hook([&t] { ++t.hooks; });
  std::FILE* err = std::tmpfile();
  rsvp::experiment::RunFiles files;
  files.trials = std::fopen((examples + "trials.txt").c_str(), "r");
  files.trials_name = examples + "trials.txt";
  files.result_lines = &t.results;
  rsvp::experiment::run_experiment(pc, files, state, err);
  std::fclose(files.trials);
  timing.finish(err);
  t.trace = read_stream(trace_file);
  t.timing = read_stream(timing_file);
  for (std::FILE* f : {trace_file, timing_file, err}) {
    std::fclose(f);
  }
  return t;
}

TEST(VirtualClock, JumpsLeaveAWholeRunsTraceAndTimingLogTheSameTickForTick) {
  const std::string keys = read_file(examples + "answers.keys");
  OneTickPerPoll slow;
  rsvp::clock::VirtualTickSource fast;
  const Timeline a = whole_run(slow, keys);
  const Timeline b = whole_run(fast, keys);
  EXPECT_EQ(split_lines(a.results).size(), 162u);
  EXPECT_GT(split_lines(a.trace).size(), 5000u);
  EXPECT_EQ(a.results, b.results);
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.timing, b.timing);
  // The hook runs on every tick of a wait but its last, or once per wait.
  EXPECT_GT(a.hooks, 500'000);
  EXPECT_LT(b.hooks, 3000);
  EXPECT_GT(b.hooks, 1000);
}

}  // namespace
