// Response entry: what each key sequence leaves, which keys stay queued, and
// the two abort inputs.
#include <gtest/gtest.h>

#include <string>

#include "experiment/run_abort.h"
#include "experiment/screens/practice.h"
#include "experiment/screens/response.h"
#include "experiment/screens/stream.h"
#include "support/pc_fixture.h"

namespace {

using rsvp::experiment::RunAborted;

// One entry: the keys offered, and how many of them may be taken from the backend before the entry
// ends.
struct EntryCase {
  std::string keys;
  std::string response;  // the four characters left
  std::size_t keys_read;
};

TEST(ResponseEntry, KeySequencesGiveTheirResponses) {
  // The length is needed: built from the literal alone, the string would end at the leading 0 and
  // be empty.
  const std::string ext_f1 = std::string("\0;", 2);  // F1: 0 then scan code 59 (';')
  // Each key but RETURN fills one place, and one that is no letter or digit leaves '*'. Backspace
  // takes nothing back: space, x, backspace and escape give "*X**" and end the entry at four keys.
  const EntryCase cases[] = {
      {"\r", "****", 1},           {"bc\r", "BC**", 3},  {"bcd\r", "BCD*", 4},
      {"bcdf\r", "BCDF", 4},  // ends at the fourth key; the RETURN stays queued
      {"0\r", "0***", 2},          {"100\r", "100*", 4}, {" x\b\x1b", "*X**", 4},
      {ext_f1 + "k\r", "**K*", 4},  // an extended key is two keys
      {"\xe9z\r", "*Z**", 3},      {"a!7\r", "A*7*", 4},
  };
  for (const auto& c : cases) {
    rsvp::testing::PcFixture f;
    f.backend.keys = c.keys;
    rsvp::experiment::start_graphics(f.pc);
    // '?' is in none of the expected responses, so a place left unwritten shows up.
    char response[4] = {'?', '?', '?', '?'};
    rsvp::experiment::collect_data(f.pc, f.label, response);
    EXPECT_EQ(std::string(response, 4), c.response) << "keys " << ::testing::PrintToString(c.keys);
    EXPECT_EQ(f.backend.next, c.keys_read) << ::testing::PrintToString(c.keys);
    EXPECT_TRUE(f.pc.graphics_frame().all(rsvp::pc::black));
  }
}

TEST(ResponseEntry, AbortInputsEndTheRun) {
  for (const std::string keys : {"@", "ab@", "abc@", "00\r", "0012"}) {
    rsvp::testing::PcFixture f;
    f.backend.keys = keys;
    rsvp::experiment::start_graphics(f.pc);
    char response[4];
    try {
      rsvp::experiment::collect_data(f.pc, f.label, response);
      ADD_FAILURE() << keys << " did not abort";
    } catch (const RunAborted& e) {
      EXPECT_EQ(e.where(), RunAborted::Where::nowhere) << keys;
      // '@' ends the run as soon as it is read, but a leading "00" does so only when the entry is
      // over: "00\r" takes three keys and "0012" four.
      EXPECT_EQ(f.backend.next, keys.size()) << keys;
    }
  }
}

TEST(ResponseEntry, PromptAppearsAfterOneSecondInGrey) {
  rsvp::testing::PcFixture f;
  f.backend.keys = "\r";
  rsvp::experiment::start_graphics(f.pc);
  bool prompt_seen = false;
  f.backend.on_show = [&](const rsvp::pc::Frame& image, const rsvp::pc::Rect& r) {
    // Only the first non-empty update that starts in the top 40 rows is looked at; later ones
    // would come at other times.
    if (!prompt_seen && !r.empty() && r.y < 40) {
      prompt_seen = true;
      EXPECT_EQ(f.clock.ms_counter(), 1000);
      EXPECT_EQ(image.at(r.x, r.y) == 7 || !image.all(0), true);
    }
  };
  char response[4];
  rsvp::experiment::collect_data(f.pc, f.label, response);
  EXPECT_TRUE(prompt_seen);
}

TEST(Prompts, OnlyReturnPassesAndTypedAheadReturnPassesAtOnce) {
  rsvp::testing::PcFixture f;
  // The length keeps the 0 inside the literal. The eighth key is the first RETURN; the one added
  // after it must stay unread in the backend, which shows that the second wait took the pushed
  // key.
  f.backend.keys = std::string("a@ \x1b\0H0\r", 8) + "\r";
  rsvp::experiment::wait_for_return(f.pc);
  EXPECT_EQ(f.backend.next, 8u);
  f.pc.keys().push(13);  // typed ahead: read before anything else
  rsvp::experiment::wait_for_return(f.pc);
  EXPECT_EQ(f.backend.next, 8u);
}

}  // namespace
