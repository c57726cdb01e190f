// The timing log of whole headless runs on the virtual clock: its rows follow
// the protocol's timeline interval by interval, and an aborted run keeps the
// rows of every trial up to the abort.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "clock/tick_source.h"
#include "clock/wait_bounds.h"
#include "experiment/records/timing_log.h"
#include "experiment/records/timing_log_reader.h"
#include "experiment/screens/response.h"
#include "experiment/screens/stream.h"
#include "pc/interrupt.h"
#include "pc/run_ended.h"
#include "support/pc_fixture.h"
#include "support/run_fixture.h"
#include "support/text.h"

namespace {

using rsvp::testing::RunFixture;
using rsvp::testing::split_lines;

// What a row says about its interval; the times are checked apart.
struct Interval {
  int block;
  std::string position;
  std::string phase;
  std::string character;
  int nominal;
  bool operator==(const Interval&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Interval& i) {
  return os << i.block << "," << i.position << "," << i.phase << "," << i.character << ","
            << i.nominal;
}

struct Row {
  Interval interval;
  std::string start_us, end_us, overshoot_us, inside;
};

std::vector<Row> read_log(const std::string& text) {
  const auto lines = split_lines(text);
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(lines.at(0),
            "block,position,phase,character,nominal_ticks,start_us,end_us,drawing_us,"
            "overshoot_us,inside");
  std::vector<Row> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto f = rsvp::testing::csv_fields(lines[i]);
    EXPECT_EQ(f.size(), 10u) << lines[i];
    if (f.size() != 10u) {
      continue;
    }
    rows.push_back({{std::stoi(f[0]), f[1], f[2], f[3], std::stoi(f[4])}, f[5], f[6], f[8], f[9]});
  }
  return rows;
}

void add_stream(std::vector<Interval>& t, int block, const std::string& position, int lett_time) {
  t.push_back({block, position, "blank", "", 1000});
  t.push_back({block, position, "cross", "", 1000});
  t.push_back({block, position, "blank_after_cross", "", 500});
  for (int k = 1; k <= 7; ++k) {
    t.push_back({block, position, "letter", std::to_string(k), lett_time});
    t.push_back({block, position, "gap", std::to_string(k), 17});
  }
  t.push_back({block, position, "prompt_delay", "", 1000});
}

// The protocol's timeline of a complete run: per block its demonstrations (at
// 160 ticks), its trials in the order shown, each at the letter duration that
// its result line records, then the pause.
std::vector<Interval> timeline_of(const std::vector<std::string>& result_lines) {
  std::vector<Interval> t;
  std::size_t next = 0;
  for (int block = -2; block <= 3; ++block) {
    if (block < 0) {
      add_stream(t, block, "demo", 160);
      add_stream(t, block, "demo", 160);
    }
    for (; next < result_lines.size() && result_lines[next].rfind("c2:", 0) != 0; ++next) {
      std::istringstream line(result_lines[next]);
      int line_block = 0;
      int trial = 0;
      line >> line_block >> trial;
      EXPECT_EQ(line_block, block) << result_lines[next];
      const std::string& l = result_lines[next];
      add_stream(t, block, std::to_string(trial), std::stoi(l.substr(l.rfind(' ') + 1)));
    }
    ++next;  // the block's counter line
    t.push_back({block, "", "pause", "", 5000});
  }
  return t;
}

std::string example(const std::string& name) {
  return rsvp::testing::read_file(RSVP_SOURCE_DIR "/examples/" + name);
}

// Every response is a lone RETURN, so every key of the run is a RETURN: the
// general instructions (1), each practice block (announcement, two
// demonstrations of two keys, its two screens, 14 trials of two keys: 35),
// each main block (its screen and 32 trials of two keys: 65), the end (1).
constexpr int keys_of_a_run = 1 + 2 * 35 + 4 * 65 + 1;
// Index of the first key of the response to the trial at `position` of the
// first practice block.
int first_practice_response(int position) {
  return 1 + 6 + 2 * position;
}

std::string returns(int n) {
  return std::string(static_cast<std::size_t>(n), '\r');
}

struct LoggedRun {
  int status;
  std::vector<Row> rows;
  std::vector<std::string> results;
  std::string diagnostics;
  std::string log;
};

LoggedRun run_logged(const std::string& trials, const std::string& keys) {
  RunFixture f;
  const int status = f.run(trials, keys, 86400, {"--timing-log", f.path("timing.csv")});
  const std::string log = f.read("timing.csv");
  return {status, read_log(log), f.result_lines(), f.diagnostics(), log};
}

int count_result_trials(const std::vector<std::string>& lines) {
  int n = 0;
  for (const auto& l : lines) {
    n += l.rfind("c2:", 0) != 0 ? 1 : 0;
  }
  return n;
}

std::string summary_line(std::size_t intervals) {
  return "rsvp: timing: " + std::to_string(intervals) +
         " intervals timed, 0 outside their bounds\n";
}

TEST(TimingLog, EveryRowOfACompleteRunFollowsTheProtocolTimeline) {
  const LoggedRun run = run_logged(example("trials.txt"), returns(keys_of_a_run));
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  const std::vector<Interval> want = timeline_of(run.results);
  ASSERT_EQ(run.rows.size(), want.size());
  std::string previous_end = "0.000";
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Row& r = run.rows[i];
    EXPECT_EQ(r.interval, want[i]) << "row " << i + 1;
    // On the virtual clock the intervals follow each other without a gap, key
    // waits taking no time, and each lasts exactly its nominal ticks.
    EXPECT_EQ(r.start_us, previous_end) << "row " << i + 1;
    EXPECT_EQ(r.inside, "1") << "row " << i + 1;
    EXPECT_EQ(r.overshoot_us, "0.000") << "row " << i + 1;
    previous_end = r.end_us;
  }
  long long ticks = 0;
  for (const Interval& i : want) {
    ticks += i.nominal;
  }
  char protocol_end[32];
  std::snprintf(protocol_end, sizeof protocol_end, "%.3f",
                static_cast<double>(rsvp::clock::duration_of(ticks).count()) / 1000.0);
  EXPECT_EQ(previous_end, protocol_end);
  EXPECT_NE(run.diagnostics.find(summary_line(want.size())), std::string::npos) << run.diagnostics;
  const auto read_back = rsvp::experiment::parse_timing_log_rows(run.log);
  ASSERT_TRUE(read_back) << read_back.reason();
  EXPECT_EQ(read_back->rows.size(), want.size());
}

TEST(TimingLog, AnAbortedRunKeepsTheRowsOfEveryTrialUpToTheAbort) {
  const std::string trials = example("trials.txt");
  const LoggedRun complete = run_logged(trials, returns(keys_of_a_run));
  ASSERT_EQ(complete.status, 0);

  // A bad code on a line of the first main block (line 1 + 2 + 14 + 2 + 14 + 5).
  std::vector<std::string> lines = split_lines(trials);
  lines.at(37).at(0) = 'x';
  std::string bad_trials;
  for (const auto& l : lines) {
    bad_trials += l + "\n";
  }
  struct Case {
    const char* name;
    std::string trials;
    std::string keys;
    int demonstrations;      // shown, the aborting one included
    bool unrecorded_stream;  // a trial's stream was shown but its result line not written
  };
  const int third = first_practice_response(3);
  const std::vector<Case> cases = {
      {"@ in the response to the fourth practice trial", trials, returns(third) + "@", 2, true},
      {"two leading zeros in a demonstration of the second practice block", trials,
       returns(1 + 35 + 1) + "00\r", 3, false},
      {"the key script ends at the prompt after a main trial", trials, returns(1 + 70 + 65 + 1 + 1),
       4, false},
      {"a bad trial-type code in the first main block", bad_trials, returns(keys_of_a_run), 4,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoggedRun run = run_logged(c.trials, c.keys);
    ASSERT_EQ(run.status, 1) << run.diagnostics;
    ASSERT_LE(run.rows.size(), complete.rows.size());
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
      EXPECT_EQ(run.rows[i].interval, complete.rows[i].interval) << "row " << i + 1;
      EXPECT_EQ(run.rows[i].end_us, complete.rows[i].end_us) << "row " << i + 1;
    }
    int streams = 0;
    for (const Row& r : run.rows) {
      streams += r.interval.phase == "prompt_delay" ? 1 : 0;
    }
    EXPECT_EQ(streams,
              c.demonstrations + count_result_trials(run.results) + (c.unrecorded_stream ? 1 : 0));
    ASSERT_FALSE(run.rows.empty());
    const std::string& last = run.rows.back().interval.phase;
    EXPECT_TRUE(last == "prompt_delay" || last == "pause") << last;
    EXPECT_NE(run.diagnostics.find(summary_line(run.rows.size())), std::string::npos)
        << run.diagnostics;
  }
}

TEST(TimingLog, ALogThatCannotBeOpenedStopsTheRunBeforeItStarts) {
  RunFixture f;
  const std::string log = f.path("no-such-dir/timing.csv");
  EXPECT_EQ(f.run(example("trials.txt"), returns(keys_of_a_run), 86400, {"--timing-log", log}), 1);
  EXPECT_EQ(f.diagnostics().rfind("rsvp: cannot open the timing log " + log + ": ", 0), 0u)
      << f.diagnostics();
  EXPECT_FALSE(f.exists("results.txt"));
}

// A timing log on a PcFixture's virtual clock, written to a temporary file.
struct LogFixture {
  rsvp::testing::PcFixture pc;
  std::FILE* file = std::tmpfile();
  std::int64_t skew_ns = 0;  // added to the judging clock's reading
  rsvp::experiment::TimingLog log{
      file, pc.label,
      [this] { return rsvp::clock::duration_of(pc.ticks.now()).count() + skew_ns; }};

  LogFixture() {
    pc.clock.add_listener(&log);
    rsvp::experiment::start_graphics(pc.pc);
  }
  ~LogFixture() { std::fclose(file); }

  std::vector<std::string> lines() {
    const std::string text = rsvp::testing::read_stream(file);
    std::fseek(file, 0, SEEK_END);
    return split_lines(text);
  }
};

const char letters[7] = {'b', 'c', 'D', 'f', 'G', 'h', 'k'};

TEST(TimingLog, NothingIsWrittenWhileAStreamIsTimed) {
  LogFixture f;
  const long header = std::ftell(f.file);
  std::vector<long> during_stream;
  f.pc.backend.on_show = [&](const auto&, const auto&) {
    if (f.pc.pc.mode() == rsvp::pc::Mode::graphics) {
      during_stream.push_back(std::ftell(f.file));  // buffered output counts too
    }
  };
  f.pc.label.set_position(0, 5);
  rsvp::experiment::presentation(f.pc.pc, f.pc.label, letters, 143);
  EXPECT_EQ(during_stream, std::vector<long>(during_stream.size(), header));
  EXPECT_EQ(during_stream.size(), 14u + 2u);  // the cross, the letters, their erasures

  f.pc.backend.keys = "\r";
  char response[4];
  rsvp::experiment::collect_data(f.pc.pc, f.pc.label, response);
  const auto lines = f.lines();
  // Tick t begins t x 1192/1193182 s after start_clock: the first letter spans
  // ticks 2500 to 2643, the prompt delay 3620 to 4620.
  ASSERT_EQ(lines.size(), 1u + 18u);  // the stream and the delay before its prompt
  EXPECT_EQ(lines[4], "0,5,letter,1,143,2497523.428,2640381.769,0.000,0.000,1");
  EXPECT_EQ(lines[18], "0,5,prompt_delay,,1000,3616413.925,4615423.296,0.000,0.000,1");
}

TEST(TimingLog, AnInterruptedStreamKeepsItsFinishedIntervals) {
  LogFixture f;
  f.pc.clock.set_poll_hook(rsvp::pc::check_interrupt);
  f.pc.backend.on_show = [&](const auto&, const auto&) {
    const auto& label = f.pc.label;
    if (std::string(label.phase) == "letter" && label.character == 3) {
      rsvp::pc::request_interrupt_window_closed();
    }
  };
  f.pc.label.set_position(-1, rsvp::experiment::TimingLabel::demo_position);
  EXPECT_THROW(rsvp::experiment::presentation(f.pc.pc, f.pc.label, letters, 160),
               rsvp::pc::RunEnded);
  rsvp::pc::clear_interrupt();

  std::FILE* summary = std::tmpfile();
  f.log.finish(summary);
  const auto lines = f.lines();
  ASSERT_EQ(lines.size(), 1u + 7u);  // blank, cross, blank, two letters and their gaps
  // The second gap spans ticks 2837 to 2854.
  EXPECT_EQ(lines.back(), "-1,demo,gap,2,17,2834189.587,2851172.746,0.000,0.000,1");
  std::rewind(summary);
  char text[128] = "";
  ASSERT_NE(std::fgets(text, sizeof text, summary), nullptr);
  EXPECT_STREQ(text, "rsvp: timing: 7 intervals timed, 0 outside their bounds\n");
  std::fclose(summary);
}

// The summary says how far the intervals outside their bounds went: a letter
// 7.4 us too long, and a gap that lasted less than its lower bound.
TEST(TimingLog, TheSummarySaysHowFarOutsideTheirBoundsIntervalsWent) {
  LogFixture f;
  f.pc.backend.on_show = [&](const auto&, const auto&) {
    const auto& label = f.pc.label;
    if (std::string(label.phase) == "letter" && label.character == 1) {
      f.skew_ns = 7'400;  // from the drawing on: the letter's end reads late
    } else if (std::string(label.phase) == "gap" && label.character == 2) {
      f.skew_ns -= 1'002'500;  // this gap ends 17 ticks minus 1002.5 us after its reset
    }
  };
  rsvp::experiment::presentation(f.pc.pc, f.pc.label, letters, 160);
  std::FILE* summary = std::tmpfile();
  f.log.finish(summary);
  EXPECT_EQ(f.log.outside(), 2);
  const std::string text = rsvp::testing::read_stream(summary);
  std::fclose(summary);
  EXPECT_EQ(text,
            "rsvp: timing: 17 intervals timed, 2 outside their bounds by at most 7.4 \u00b5s\n");
}

// The verdict on one interval, whatever the clock: from its reset for N >= 1
// (its drawing inside it), from its drawing for N <= 0 (nothing is waited
// for). The times are those of a virtual clock (none passes) and of a real
// one (the drawing and the listeners' calls take some).
TEST(IntervalVerdict, AnIntervalOfNoTicksIsInsideWhenItsEraseFollowsItsDrawingAtOnce) {
  using rsvp::clock::duration_of;
  const std::int64_t period_ns = duration_of(1).count();  // 999009, rounded down
  struct Case {
    const char* name;
    std::int16_t n;
    std::int64_t drawn_ns, end_ns;  // since the reset
    bool inside;
    std::int64_t overshoot_ns;
  };
  const Case cases[] = {
      {"0 ticks, virtual clock", 0, 0, 0, true, 0},
      {"0 ticks, real clock: 40 us of drawing, 0.3 us between draw and erase", 0, 40'000, 40'300,
       true, 0},
      {"0 ticks after a slow drawing", 0, 2'000'000, 2'000'200, true, 0},
      {"-7 ticks, real clock", -7, 35'000, 36'000, true, 0},
      {"the lowest count, virtual clock", -32768, 0, 0, true, 0},
      {"0 ticks, the erase just before one tick period after the drawing", 0, 10'000,
       10'000 + period_ns, true, 0},
      {"0 ticks, a tick period waited between draw and erase", 0, 10'000, 10'001 + period_ns, false,
       1},
      {"-3 ticks, 2 ms waited between draw and erase", -3, 0, 2'000'000, false,
       2'000'000 - period_ns},
      {"1 tick, virtual clock", 1, 0, period_ns + 1, true, 0},
      {"1 tick, real clock", 1, 40'000, 500'000, true, 0},
      {"1 tick ended at once", 1, 0, 0, false, 0},
      {"1 tick, its drawing longer than the tick", 1, 1'100'000, 1'100'100, false,
       1'100'100 - period_ns - 1},
      {"160 ticks, virtual clock", 160, 0, duration_of(160).count() + 1, true, 0},
      {"160 ticks, real clock", 160, 40'000, duration_of(160).count() - 100'000, true, 0},
      {"160 ticks, ended a tick early", 160, 40'000, duration_of(159).count(), false, 0},
      {"160 ticks, 7.4 us late", 160, 40'000, duration_of(160).count() + 7'401, false, 7'400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t reset_ns = 5'000'000'000;  // an arbitrary origin of the judging clock
    const rsvp::clock::IntervalVerdict v =
        rsvp::clock::judge({c.n, reset_ns, reset_ns + c.drawn_ns, reset_ns + c.end_ns});
    EXPECT_EQ(v.inside, c.inside);
    EXPECT_EQ(v.overshoot_ns, c.overshoot_ns);
    // How far outside: its overshoot when it lasted too long, nothing when inside.
    EXPECT_EQ(v.outside_by_ns, c.overshoot_ns > 0 || c.inside ? c.overshoot_ns : v.outside_by_ns);
  }
}

// Moves the judging clock on by `wait_ns` when a wait begins, after the log
// has read it: the time a real clock passes between a letter's drawing and
// its erase.
struct WaitTakesTime final : rsvp::clock::ClockListener {
  explicit WaitTakesTime(std::int64_t& skew_ns) : skew_ns_(skew_ns) {}
  void on_wait_begin(std::int16_t) override { skew_ns_ += wait_ns; }
  std::int64_t& skew_ns_;
  std::int64_t wait_ns = 0;
};

// A stream whose letters last no ticks (a staircase gone below 0): each
// letter is erased at once, and its row is inside whether or not the judging
// clock moves on while it is drawn and erased, as the window's does.
TEST(TimingLog, LettersOfNoTicksAreInsideTheirBoundsOnARealClockAsOnTheVirtualOne) {
  struct Case {
    std::int16_t lett_time;
    std::int64_t drawing_ns, wait_ns;
    int outside;
  };
  const Case cases[] = {
      {0, 0, 0, 0},         {0, 40'000, 300, 0},    {-5, 40'000, 300, 0},
      {-5, 0, 0, 0},        {0, 2'000'000, 300, 0},  // a slow drawing is not waited for
      {0, 0, 1'100'000, 7},  // a wait of more than a tick between each draw and its erase
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lett_time << " ticks, " << c.drawing_ns << " ns drawing, "
                                    << c.wait_ns << " ns wait");
    LogFixture f;
    WaitTakesTime waits(f.skew_ns);
    f.pc.clock.add_listener(&waits);
    f.pc.backend.on_show = [&](const auto&, const auto&) {
      const bool letter = std::string(f.pc.label.phase) == "letter";
      f.skew_ns += letter ? c.drawing_ns : 0;
      waits.wait_ns = letter ? c.wait_ns : 0;
    };
    rsvp::experiment::presentation(f.pc.pc, f.pc.label, letters, c.lett_time);
    std::FILE* summary = std::tmpfile();
    f.log.finish(summary);
    std::fclose(summary);
    EXPECT_EQ(f.log.intervals(), 17);
    EXPECT_EQ(f.log.outside(), c.outside);
    int letter_rows = 0;
    for (const std::string& line : f.lines()) {
      const auto fields = rsvp::testing::csv_fields(line);
      if (fields.size() == 10u && fields[2] == "letter") {
        ++letter_rows;
        EXPECT_EQ(fields[9], c.outside == 0 ? "1" : "0") << line;
      }
    }
    EXPECT_EQ(letter_rows, 7);
  }
}

}  // namespace
