// The session record beside the result file: a complete run's record key by
// key, the ending that each way out of a run gives, and `rsvp show`.
#include <pthread.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "pc/interrupt.h"
#include "support/fault_process.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/show/show.h"

namespace {

using Json = nlohmann::json;
using rsvp::testing::read_file;
using rsvp::testing::RunFixture;
using rsvp::testing::split_lines;

const std::string examples = RSVP_SOURCE_DIR "/examples/";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += s;
  }
  return out;
}

Json record_of(const RunFixture& f) {
  return Json::parse(f.read("results.txt.session.json"));
}

// The digest as sha256sum computes it, apart from the program's own.
std::string sha256sum(const std::string& path) {
  std::FILE* p = ::popen(("sha256sum '" + path + "'").c_str(), "r");
  char digest[65] = "";
  if (p != nullptr) {
    if (std::fscanf(p, "%64s", digest) != 1) {
      digest[0] = '\0';
    }
    ::pclose(p);
  }
  return digest;
}

// A time of the record: a valid UTC date and time to the second, such as
// 2026-12-24T17:37:05Z, and nothing more.
bool is_utc_second(const Json& value) {
  if (!value.is_string()) {
    return false;
  }
  const std::string text = value.get<std::string>();
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text.size() == 20 && end != nullptr && *end == '\0';
}

// The letter duration of the first trial of staircase `time` in the lines of
// block `block`, or -1.
int first_duration(const std::vector<std::string>& lines, int block, int time) {
  for (const std::string& l : lines) {
    int b = 0, trial = 0, itrial = 0, t = 0;
    char type = 0;
    if (std::sscanf(l.c_str(), "%d %d %d %c %d", &b, &trial, &itrial, &type, &t) == 5 &&
        b == block && t == time) {
      return std::stoi(l.substr(l.rfind(' ') + 1));
    }
  }
  return -1;
}

TEST(SessionRecord, CompleteRunSaysWhatProducedTheResultFile) {
  RunFixture f;
  const std::string trials = read_file(examples + "trials.txt");
  ASSERT_EQ(f.run(trials, read_file(examples + "answers.keys"), 86400,
                  {"--timing-log", f.path("timing.csv")}),
            0)
      << f.diagnostics();
  const Json r = record_of(f);
  const auto lines = f.result_lines();
  ASSERT_EQ(lines.size(), 162u);

  EXPECT_EQ(r["format"], 1);
  EXPECT_EQ(r["program"]["name"], "rsvp");
  EXPECT_TRUE(r["program"].contains("version"));
  EXPECT_EQ(r["command_line"], Json({"rsvp", "--headless", "--keys", f.path("keys.txt"),
                                     "--time-of-day", "86400", "--timing-log", f.path("timing.csv"),
                                     f.path("trials.txt"), f.path("results.txt")}));
  const Json& o = r["options"];
  EXPECT_EQ(o["backend"], "headless");
  EXPECT_EQ(o["frame_locked"], false);
  EXPECT_TRUE(o["refresh"].is_null());
  EXPECT_EQ(o["scale"], 1);
  EXPECT_EQ(o["fullscreen"], false);
  EXPECT_EQ(o["realtime"], false);
  EXPECT_EQ(o["result_file"], f.path("results.txt"));
  EXPECT_EQ(o["session_record"], f.path("results.txt.session.json"));
  EXPECT_EQ(o["timing_log"], f.path("timing.csv"));
  EXPECT_TRUE(o["trace"].is_null());
  EXPECT_TRUE(o["snapshots"].is_null());

  utsname u{};
  ::uname(&u);
  EXPECT_EQ(r["host"]["name"], u.nodename);
  EXPECT_NE(r["host"]["os"].get<std::string>().find(u.release), std::string::npos);
  EXPECT_FALSE(r["host"]["cpu"].get<std::string>().empty());
  EXPECT_TRUE(is_utc_second(r["started_utc"])) << r["started_utc"];
  EXPECT_TRUE(is_utc_second(r["ended_utc"])) << r["ended_utc"];
  EXPECT_LE(r["started_utc"].get<std::string>(), r["ended_utc"].get<std::string>());
  EXPECT_EQ(r["time_of_day"], 86400);
  EXPECT_EQ(r["time_of_day_given"], true);

  EXPECT_EQ(r["trial_list"]["path"], f.path("trials.txt"));
  EXPECT_EQ(r["trial_list"]["bytes"], trials.size());
  EXPECT_EQ(r["trial_list"]["sha256"], sha256sum(f.path("trials.txt")));
  EXPECT_EQ(r["result_file"], Json({{"path", f.path("results.txt")}, {"backup", nullptr}}));
  EXPECT_EQ(r["display"], Json({{"backend", "headless"},
                                {"driver", nullptr},
                                {"width", 640},
                                {"height", 480},
                                {"scale", 1},
                                {"refresh_hz", nullptr},
                                {"frame_locked", false},
                                {"priority", "normal"},
                                {"memory_locked", false}}));
  EXPECT_DOUBLE_EQ(r["clock"]["tick_seconds"].get<double>(), 1192.0 / 1193182.0);
  EXPECT_EQ(r["clock"]["source"], "virtual");
  EXPECT_EQ(r["clock"]["frame_clock"], nullptr);  // free-running headless: no display

  // Each block's counters are its counter line; its durations are those the
  // next block's first trial of each staircase was shown with.
  const Json& blocks = r["blocks"];
  ASSERT_EQ(blocks.size(), 6u);
  std::size_t line = 0;
  for (int k = 0; k < 6; ++k) {
    const Json& b = blocks[k];
    const int block = k - 2;
    SCOPED_TRACE("block " + std::to_string(block));
    EXPECT_EQ(b["block"], block);
    EXPECT_EQ(b["trials"], block < 0 ? 14 : 32);
    line += b["trials"].get<std::size_t>();
    char counters[64];
    std::snprintf(counters, sizeof counters, "c2: %d c3: %d r2: %d r3: %d", b["c2"].get<int>(),
                  b["c3"].get<int>(), b["r2"].get<int>(), b["r3"].get<int>());
    EXPECT_EQ(lines[line], counters);
    ++line;
    if (block < 3) {
      EXPECT_EQ(b["lett2_time"], first_duration(lines, block + 1, 2));
      EXPECT_EQ(b["lett3_time"], first_duration(lines, block + 1, 3));
    }
  }

  const auto rows = split_lines(f.read("timing.csv"));
  EXPECT_EQ(r["timing"], Json({{"intervals", rows.size() - 1},
                               {"outside_bounds", 0},
                               {"largest_overshoot_us", 0.0},
                               {"frames_missed", nullptr},
                               {"trials_affected", Json::array()}}));
  EXPECT_EQ(
      r["ending"],
      Json({{"kind", "complete"}, {"detail", nullptr}, {"status", 0}, {"result_lines", 162}}));
  EXPECT_EQ(r["focus_changes"], Json::array());  // a headless run has no window to lose it
  EXPECT_EQ(r.size(), 17u) << "every key is checked above";
}

TEST(SessionRecord, IsKeptAsABackupAndCanBeTurnedOff) {
  RunFixture f;
  f.write("results.txt.session.json", "an earlier record\n");
  const std::string keys = "\r\r";  // ends at the first demonstration
  const std::string list = "b c D f g h k\nx y Z w v t s\n" + repeat("1 p t K r M n s\n", 14);
  EXPECT_EQ(f.run(list, keys), 1);
  EXPECT_EQ(f.read("results.txt.session.json.bak"), "an earlier record\n");
  EXPECT_EQ(record_of(f)["ending"]["kind"], "key_script_ended");
  EXPECT_NE(f.diagnostics().find("results.txt.session.json already existed; its contents are "
                                 "kept in " +
                                 f.path("results.txt.session.json.bak")),
            std::string::npos)
      << f.diagnostics();

  RunFixture g;
  EXPECT_EQ(g.run(list, keys, 1, {"--no-session-record"}), 1);
  EXPECT_TRUE(g.exists("results.txt"));
  EXPECT_FALSE(g.exists("results.txt.session.json"));
}

// A frame-locked run: the rate asked for and the one measured, and the frames
// missed as the run's summary line counts them.
TEST(SessionRecord, AFrameLockedRunGivesItsRefreshAndItsMissedFrames) {
  RunFixture f;
  const std::string list = "b c D f g h k\nx y Z w v t s\n" + repeat("1 p t K r M n s\n", 14);
  EXPECT_EQ(f.run(list, "\r\rAB\r\rAB\r\r\rKM\r\r", 1, {"--frame-locked", "--refresh", "75"}), 1);
  const Json r = record_of(f);
  EXPECT_EQ(r["options"]["frame_locked"], true);
  EXPECT_EQ(r["options"]["refresh"], 75.0);
  EXPECT_EQ(r["display"]["frame_locked"], true);
  EXPECT_NEAR(r["display"]["refresh_hz"].get<double>(), 75.0, 0.01);
  EXPECT_EQ(r["clock"]["frame_clock"], "simulated");
  EXPECT_FALSE(r["clock"].contains("frame_clock_flags"));  // Wayland's only
  int missed = -1, onsets = -1;
  const auto at = f.diagnostics().find("rsvp: frame-locked: ");
  ASSERT_NE(at, std::string::npos) << f.diagnostics();
  ASSERT_EQ(std::sscanf(f.diagnostics().c_str() + at, "rsvp: frame-locked: %d frames missed of %d",
                        &missed, &onsets),
            2);
  EXPECT_EQ(r["timing"]["frames_missed"], missed);
}

// A file name may hold any bytes; the record stays JSON, with U+FFFD for those
// that are not UTF-8.
TEST(SessionRecord, NamesThatAreNotUtf8StillGiveAValidRecord) {
  RunFixture f;
  const std::string name = f.path("list\xff.txt");
  f.write("list\xff.txt", "b c D f g h k\n");  // ends at the second demonstration line
  f.write("keys.txt", "\r");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(
      rsvp::app::run_program(
          {"--headless", "--keys", f.path("keys.txt"), name, f.path("results.txt")}, out, err),
      1);
  std::fclose(out);
  std::fclose(err);
  const Json r = record_of(f);
  const std::string shown = f.path("list\xef\xbf\xbd.txt");
  EXPECT_EQ(r["trial_list"]["path"], shown);
  EXPECT_EQ(r["ending"]["kind"], "trial_list_error");
  EXPECT_EQ(r["ending"]["detail"].get<std::string>().rfind(shown + ", line 2:", 0), 0u)
      << r["ending"]["detail"];
}

// ---- Every way a run ends gives its kind, detail and status ----

std::string block_list() {
  return "b c D f g h k\nx y Z w v t s\n" + repeat("1 p t K r M n s\n", 14);
}

// The general instructions, the demonstrations and block -2's opening screen.
std::string to_first_trial(const std::string& rest) {
  return "\r\rAB\r\rAB\r\r\r" + rest;
}

// file_size_limit: at a fixed size; counter_line_limit: inside the first
// counter line that starts beyond the whole run's record, whose write is then
// the one that fails (its block's record is made and waits for it).
enum class How { keys, sigterm, file_size_limit, counter_line_limit };

struct EndingCase {
  const char* name;
  How how;
  std::string trials;
  std::string keys;
  const char* kind;
  std::string detail;  // NAME stands for the trial list's path
  std::size_t blocks;  // finished blocks listed
  std::size_t result_lines;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.name;
}

class Endings : public ::testing::TestWithParam<EndingCase> {};

// Sends SIGTERM to the run's thread once its record is there (the run has
// started); the run is on the real clock, in its first demonstration.
int run_until_sigterm(RunFixture& f, const EndingCase& c) {
  const pthread_t runner = ::pthread_self();
  std::thread killer([&] {
    const std::string record = f.path("results.txt.session.json");
    struct stat st {};
    while (::stat(record.c_str(), &st) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::pthread_kill(runner, SIGTERM);
  });
  const int status = f.run(c.trials, c.keys, 1, {"--realtime"});
  killer.join();
  rsvp::pc::clear_interrupt();
  return status;
}

constexpr std::size_t file_size_limit = 8000;

// One byte into the first counter line of `f`'s result file that starts at
// or beyond `from` bytes.
std::size_t inside_a_counter_line(const RunFixture& f, std::size_t from) {
  std::size_t at = 0;
  for (const std::string& line : f.result_lines()) {
    if (at >= from && line.rfind("c2:", 0) == 0) {
      return at + 1;
    }
    at += line.size() + 1;
  }
  ADD_FAILURE() << "no counter line beyond " << from << " bytes";
  return file_size_limit;
}

// The result file fills up at the file size limit, which the record's size
// stays below. `c` gives the lines and blocks of a whole run; the limited
// run keeps those that fit.
int run_to_file_size_limit(RunFixture& f, EndingCase& c) {
  EXPECT_EQ(f.run(c.trials, c.keys), 0);
  const std::size_t limit =
      c.how == How::file_size_limit
          ? file_size_limit
          : inside_a_counter_line(f, f.read("results.txt.session.json").size());
  std::size_t bytes = 0;
  c.result_lines = c.blocks = 0;
  for (const std::string& line : f.result_lines()) {
    if ((bytes += line.size() + 1) > limit) {
      break;
    }
    ++c.result_lines;
    c.blocks += line.rfind("c2:", 0) == 0 ? 1 : 0;
  }
  std::filesystem::remove(f.path("results.txt"));
  std::filesystem::remove(f.path("results.txt.session.json"));
  const std::vector<std::string> args = {"--headless", "--keys", f.path("keys.txt"),
                                         f.path("trials.txt"), f.path("results.txt")};
  const auto run = rsvp::testing::run_rsvp_child(args, {false, static_cast<long>(limit)});
  EXPECT_TRUE(run.started) << run.out;
  EXPECT_LT(f.read("results.txt.session.json").size(), limit);
  return run.status;
}

TEST_P(Endings, GiveTheirKindDetailAndStatus) {
  EndingCase c = GetParam();
  RunFixture f;
  const bool limited = c.how == How::file_size_limit || c.how == How::counter_line_limit;
  const int status = c.how == How::sigterm ? run_until_sigterm(f, c)
                     : limited             ? run_to_file_size_limit(f, c)
                                           : f.run(c.trials, c.keys);
  EXPECT_EQ(status, 1) << f.diagnostics();
  const Json r = record_of(f);
  std::string detail = c.detail;
  if (const auto at = detail.find("NAME"); at != std::string::npos) {
    detail.replace(at, 4, f.path(limited ? "results.txt" : "trials.txt"));
  }
  EXPECT_EQ(
      r["ending"],
      Json(
          {{"kind", c.kind}, {"detail", detail}, {"status", 1}, {"result_lines", c.result_lines}}));
  EXPECT_EQ(f.result_lines().size(), c.result_lines);
  EXPECT_EQ(r["blocks"].size(), c.blocks);
  EXPECT_FALSE(r["ended_utc"].is_null());
  // However the run ended, no temporary record (.NAME.XXXXXX) is left.
  for (const auto& e : std::filesystem::directory_iterator(f.path(""))) {
    EXPECT_NE(e.path().filename().string().rfind(".results.txt.session.json.", 0), 0u) << e.path();
  }
}

const std::string whole_block = to_first_trial(repeat("KM\r\r", 14) + "\r");

INSTANTIATE_TEST_SUITE_P(
    SessionRecord, Endings,
    ::testing::Values(
        EndingCase{"at_sign", How::keys, block_list(), to_first_trial("KM\r\rK@"),
                   "experimenter_abort", "@", 0, 1},
        EndingCase{"two_zeros", How::keys, block_list(), to_first_trial("KM\r\rKM\r\r00\r"),
                   "experimenter_abort", "00", 0, 2},
        EndingCase{"bad_code", How::keys,
                   "b c D f g h k\nx y Z w v t s\n" + repeat("1 p t K r M n s\n", 13) +
                       "x p t K r M n s\n",
                   whole_block, "bad_trial_type",
                   "NAME: bad trial-type identifier code \"x\" in block 1, trial 14 of 14", 0, 13},
        EndingCase{"short_file", How::keys, block_list(), whole_block, "trial_list_error",
                   "NAME, line 17: the trial list ended where a demonstration line was expected.",
                   1, 15},
        EndingCase{"key_script_ended", How::keys, block_list(), to_first_trial("KM\r\r"),
                   "key_script_ended", "the key script ended while a key was awaited", 0, 1},
        EndingCase{"sigterm", How::sigterm, block_list(), to_first_trial(""), "signal", "SIGTERM",
                   0, 0},
        EndingCase{"failed_write", How::file_size_limit,
                   read_file(RSVP_SOURCE_DIR "/examples/trials.txt"),
                   read_file(RSVP_SOURCE_DIR "/examples/answers.keys"), "write_failed",
                   "cannot write the result file NAME: File too large; the lines written before "
                   "are kept",
                   0, 0},  // the lines and blocks that fit: see run_to_file_size_limit
        EndingCase{"failed_counter_line", How::counter_line_limit,
                   read_file(RSVP_SOURCE_DIR "/examples/trials.txt"),
                   read_file(RSVP_SOURCE_DIR "/examples/answers.keys"), "write_failed",
                   "cannot write the result file NAME: File too large; the lines written before "
                   "are kept",
                   0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- rsvp show ----

using Shown = rsvp::testing::ToolRun;

Shown show(const std::vector<std::string>& args) {
  return rsvp::testing::run_tool(rsvp::tools::show_main, args);
}

TEST(Show, SummarisesTheRecordAndWarnsWhenTheTrialListChanged) {
  RunFixture f;
  ASSERT_EQ(f.run(read_file(examples + "trials.txt"), read_file(examples + "answers.keys"), 86400),
            0);
  const Json r = record_of(f);
  for (const std::string& name : {f.path("results.txt"), f.path("results.txt.session.json")}) {
    const Shown s = show({name});
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.err, "");
    for (const std::string& part :
         {"trial list  " + f.path("trials.txt"), r["trial_list"]["sha256"].get<std::string>(),
          std::string("ended       complete (status 0)"),
          std::string("the time of day 86400 (given by --time-of-day)"),
          std::string("intervals, 0 outside their bounds"), std::string(": held")}) {
      EXPECT_NE(s.out.find(part), std::string::npos) << part << "\n" << s.out;
    }
    // One row per block: its number, trials, durations and counters.
    const Json& last = r["blocks"][5];
    char row[96];
    std::snprintf(row, sizeof row, "%5d  %6d  %5d  %5d  %3d %3d %3d %3d", 3, 32,
                  last["lett2_time"].get<int>(), last["lett3_time"].get<int>(),
                  last["c2"].get<int>(), last["c3"].get<int>(), last["r2"].get<int>(),
                  last["r3"].get<int>());
    EXPECT_NE(s.out.find(row), std::string::npos) << row << "\n" << s.out;
  }

  f.write("trials.txt", read_file(examples + "trials.txt") + "\n");
  const Shown changed = show({f.path("results.txt")});
  EXPECT_EQ(changed.status, 0);
  EXPECT_NE(changed.err.find("warning: the trial list " + f.path("trials.txt") +
                             " has changed since the run"),
            std::string::npos)
      << changed.err;
  std::filesystem::remove(f.path("trials.txt"));
  EXPECT_NE(show({f.path("results.txt")}).err.find("can no longer be read"), std::string::npos);
}

// A record with little but its ending (an older one, or one rsvp export made
// for a session whose page sent none) is shown with "?" for each fact it
// does not have.
TEST(Show, FactsTheRecordDoesNotHaveAreShownAsUnknown) {
  RunFixture f;
  f.write("old.txt.session.json",
          R"({"format":1,"ending":{"kind":"ended","detail":null,"status":null,)"
          R"("result_lines":12}})");
  const Shown s = show({f.path("old.txt")});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(s.out, f.path("old.txt.session.json") +
                       " (session record format 1)\n"
                       "  run         ? to - on ? (? unknown version)\n"
                       "  trial list  ?, ? bytes, sha256 ?\n"
                       "  results     ?, 12 lines\n"
                       "  ended       ended (status ?)\n"
                       "  shuffles    seeded from the time of day ?\n"
                       "  display     ?, ? x ?, scale ?, ? clock\n"
                       "  staircase   no block was finished\n"
                       "  timing      ? intervals, 0 outside their bounds, largest overshoot ? us: "
                       "held\n");
}

TEST(Show, ARecordThatIsMissingOrNotJsonIsAnError) {
  RunFixture f;
  const Shown missing = show({f.path("nothing.txt")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(
      missing.err.find("cannot read the session record " + f.path("nothing.txt") + ".session.json"),
      std::string::npos);
  f.write("bad.session.json", "{\"format\": 1,");
  const Shown bad = show({f.path("bad.session.json")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("is not a session record"), std::string::npos) << bad.err;
  EXPECT_EQ(show({}).status, 2);  // a wrong command line, as for every command
}

}  // namespace
