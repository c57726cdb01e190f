// The experimenter's status line: drawn in place while a key is awaited,
// cleared before any other text reaches the terminal, off with --quiet.
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "app/status_line.h"
#include "support/run_fixture.h"

namespace {

using rsvp::app::StatusLine;
using rsvp::testing::read_file;
using rsvp::testing::read_stream;
using rsvp::testing::RunFixture;

const std::string clear = "\r\033[K";

TEST(StatusLine, IsDrawnOnlyWhenItChangedAndClearedBeforeOtherText) {
  std::FILE* terminal = std::tmpfile();
  rsvp::experiment::RunState state;
  {
    StatusLine line(terminal, state, 200);
    std::FILE* out = line.guard(terminal);
    line.key_awaited();
    line.key_awaited();  // nothing changed: nothing drawn
    std::fputs("Please wait\n", out);
    line.block_started(0, 32);
    line.trial_started(0, 13);
    const rsvp::experiment::BlockCounts counts;
    state.lett2_time = 143;
    line.trial_done({0, 13, 32, {'C', 2, 2}, {0, 2, 0, 0}, counts, state});
    line.trial_done({0, 13, 32, {'C', 2, 2}, {0, 1, 0, 0}, counts, state});
    line.trial_done({0, 13, 32, {'R', 2, 2}, {0, 2, 0, 0}, counts, state});
    line.key_awaited();
    std::fputs("x", out);
    std::fputs("y", out);  // already cleared: no second clear
    line.key_awaited();
  }
  EXPECT_EQ(read_stream(terminal),
            clear + "before block 1 of 6 · lett2 160 · lett3 160" + clear + "Please wait\n" +
                clear +
                "block 3 of 6 · trial 14 of 32 · lett2 143 · lett3 160 · control trials correct 1 "
                "of 2" +
                clear + "xy" + clear +
                "block 3 of 6 · trial 14 of 32 · lett2 143 · lett3 160 · control trials correct 1 "
                "of 2" +
                clear);
  std::fclose(terminal);

  // A narrow terminal: the line is cut so that it never wraps.
  terminal = std::tmpfile();
  {
    StatusLine line(terminal, state, 20);
    line.key_awaited();
  }
  EXPECT_EQ(read_stream(terminal), clear + "before block 1 of 6 " + clear);
  std::fclose(terminal);
}

// A whole run with standard output and standard error on one terminal.
std::string run_on_a_terminal(RunFixture& f, const std::vector<std::string>& extra) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 25;
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::string seen;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) {
      seen.append(buf, static_cast<std::size_t>(n));
    }
  });
  std::FILE* term = ::fdopen(slave, "w");
  std::vector<std::string> args = {"--headless", "--keys", f.path("keys.txt"), "--time-of-day",
                                   "86400"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(f.path("trials.txt"));
  args.push_back(f.path("results.txt"));
  EXPECT_EQ(rsvp::app::run_program(args, term, term), 0);
  std::fclose(term);  // the reader sees the end (EIO) once the slave is closed
  reader.join();
  ::close(master);
  return seen;
}

TEST(StatusLine, AWholeRunOnATerminalKeepsTheTranscriptReadable) {
  RunFixture f;
  f.write("trials.txt", read_file(RSVP_SOURCE_DIR "/examples/trials.txt"));
  f.write("keys.txt", read_file(RSVP_SOURCE_DIR "/examples/answers.keys"));
  const std::string seen = run_on_a_terminal(f, {});
  // Split at every clear: a drawn status line is a piece of its own, with
  // nothing written after it before the next clear.
  std::vector<std::string> pieces;
  for (std::size_t at = 0, next; at <= seen.size(); at = next + clear.size()) {
    next = seen.find(clear, at);
    if (next == std::string::npos) {
      next = seen.size();
    }
    pieces.push_back(seen.substr(at, next - at));
  }
  int drawn = 0;
  bool last_block_seen = false;
  for (const std::string& p : pieces) {
    if (p.rfind("block ", 0) == 0 || p.rfind("before block ", 0) == 0) {
      ++drawn;
      EXPECT_EQ(p.find_first_of("\n\f"), std::string::npos) << p;
      last_block_seen |= p.find("block 6 of 6 · trial 32 of 32") == 0;
    }
  }
  EXPECT_GT(drawn, 156);
  EXPECT_TRUE(last_block_seen);
  EXPECT_NE(seen.find("You have just completed block 3 of 6."), std::string::npos);
  EXPECT_EQ(seen.substr(seen.size() - clear.size()), clear) << "the line is gone at the end";

  RunFixture g;
  g.write("trials.txt", read_file(RSVP_SOURCE_DIR "/examples/trials.txt"));
  g.write("keys.txt", read_file(RSVP_SOURCE_DIR "/examples/answers.keys"));
  EXPECT_EQ(run_on_a_terminal(g, {"--quiet"}), "");
}

}  // namespace
