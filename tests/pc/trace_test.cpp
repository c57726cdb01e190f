/*
 * Checks the text a Trace writes: lines stamped with the clock's tick, and the quoting of strings
 * put into them. Virtual ticks make the stamps exact.
 */
#include "pc/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "clock/clock.h"
#include "clock/tick_source.h"
#include "support/run_fixture.h"

namespace rsvp::pc {
namespace {

TEST(Trace, WritesTickStampedLines) {
  clock::VirtualTickSource source;
  clock::Clock clock(source, 0);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  Trace trace(out, clock);
  clock.add_listener(&trace);

  clock.start_clock();
  source.advance(5);
  trace.call("outtextxy 300 230 " + Trace::quoted("+"));
  // The wait gives the reset line at tick 5 and ends at 8. The stamps count on from the start
  // across the reset, so getch is stamped 8, not 3.
  clock.wait_ticks(3);
  trace.call("getch");
  clock.stop_clock();

  EXPECT_EQ(testing::read_stream(out),
            "0 start_clock\n"
            "5 outtextxy 300 230 \"+\"\n"
            "5 reset\n"
            "8 getch\n"
            "8 stop_clock\n");
  std::fclose(out);
}

TEST(Trace, QuotedEscapes) {
  EXPECT_EQ(Trace::quoted("Hit RETURN:\n"), "\"Hit RETURN:\\n\"");
  EXPECT_EQ(Trace::quoted("a\tb\rc\"d\\e"), "\"a\\tb\\rc\\\"d\\\\e\"");
  EXPECT_EQ(Trace::quoted(std::string("\x01\x7f\xe9", 3)), "\"\\x01\\x7f\\xe9\"");
  EXPECT_EQ(Trace::quoted(""), "\"\"");
}

}  // namespace
}  // namespace rsvp::pc
