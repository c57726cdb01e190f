// Response entry: what each key sequence leaves, which keys stay queued, the
// extended keys, and the two abort inputs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "experiment/run_abort.h"
#include "experiment/screens/practice.h"
#include "experiment/screens/response.h"
#include "experiment/screens/stream.h"
#include "support/pc_fixture.h"

namespace {

using rsvp::experiment::RunAborted;

struct EntryCase {
  std::string keys;
  std::string response;  // the four characters left
  std::size_t keys_read;
};

// The keys as a key script gives them: an extended key is 0 and its scan code.
std::string extended(int scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

void expect_entry(const std::string& keys, const std::string& response, std::size_t keys_read) {
  rsvp::testing::PcFixture f;
  f.backend.keys = keys;
  rsvp::experiment::start_graphics(f.pc);
  char got[4] = {'?', '?', '?', '?'};
  try {
    rsvp::experiment::collect_data(f.pc, f.label, got);
  } catch (const std::exception& e) {  // RunAborted, or pc::RunEnded when the keys ran out
    ADD_FAILURE() << "ended the run: " << e.what();
    return;
  }
  EXPECT_EQ(std::string(got, 4), response);
  EXPECT_EQ(f.backend.next, keys_read);
  EXPECT_TRUE(f.pc.graphics_frame().all(rsvp::pc::black));
}

TEST(ResponseEntry, KeySequencesGiveTheirResponses) {
  const EntryCase cases[] = {
      {"\r", "****", 1},
      {"bc\r", "BC**", 3},
      {"bcd\r", "BCD*", 4},
      {"bcdf\r", "BCDF", 4},  // ends at the fourth key; the RETURN stays queued
      {"0\r", "0***", 2},
      {"100\r", "100*", 4},
      {" x\b\x1b", "*X**", 4},
      {extended(59) + "k\r", "*K**", 4},  // F1: one key, one place
      {"\xe9z\r", "*Z**", 3},
      {"a!7\r", "A*7*", 4},
      // The ends of the letter and digit ranges, and their neighbours.
      {"z9Z0", "Z9Z0", 4},
      {"a/:\r", "A***", 4},
      {"A[`{", "A***", 4},
      {extended(13) + "\r", "****", 3},        // a scan code 13 is no RETURN
      {"0" + extended(48) + "\r", "0***", 4},  // Alt+B's scan code is "0": no abort
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("keys " + ::testing::PrintToString(c.keys));
    expect_entry(c.keys, c.response, c.keys_read);
  }
}

struct ExtendedKey {
  std::string name;
  int scan_code;
};

// The PC's extended keys: function keys, the cursor block, and Alt+letter,
// whose scan codes include "@" (F6), "0" (Alt+B) and letters (Up is "H").
std::vector<ExtendedKey> extended_keys() {
  std::vector<ExtendedKey> keys;
  for (int n = 1; n <= 10; ++n) {
    keys.push_back({"F" + std::to_string(n), 58 + n});
  }
  keys.push_back({"F11", 133});
  keys.push_back({"F12", 134});
  const std::vector<ExtendedKey> cursor = {
      {"Home", 71}, {"Up", 72},   {"PgUp", 73}, {"Left", 75},   {"Right", 77},
      {"End", 79},  {"Down", 80}, {"PgDn", 81}, {"Insert", 82}, {"Delete", 83}};
  keys.insert(keys.end(), cursor.begin(), cursor.end());
  // Alt+letter gives the scan code of the letter's key, row by row.
  for (const auto& [row, first] :
       {std::pair{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}}) {
    for (int i = 0; row[i] != 0; ++i) {
      keys.push_back({std::string("Alt+") + row[i], first + i});
    }
  }
  return keys;
}

TEST(ResponseEntry, AnExtendedKeyIsOneKeyThatIsNeverACharacter) {
  for (const ExtendedKey& key : extended_keys()) {
    SCOPED_TRACE(key.name);
    const std::string k = extended(key.scan_code);
    expect_entry(k + "k" + k + "\r", "*K**", 6);
    expect_entry("d" + k + k + k + "\r", "D***", 7);  // four keys end it; RETURN stays
    expect_entry(k + k + "\r", "****", 5);            // no pair of them is "00"
  }
}

TEST(ResponseEntry, AbortInputsEndTheRun) {
  struct Case {
    std::string keys, key;
  };
  for (const Case& c : {Case{"@", "@"},
                        {"ab@", "@"},
                        {"abc@", "@"},
                        {"00\r", "00"},
                        {"0012", "00"},
                        {extended(72) + "@", "@"}}) {
    rsvp::testing::PcFixture f;
    f.backend.keys = c.keys;
    rsvp::experiment::start_graphics(f.pc);
    char response[4];
    try {
      rsvp::experiment::collect_data(f.pc, f.label, response);
      ADD_FAILURE() << c.keys << " did not abort";
    } catch (const rsvp::experiment::ExperimenterAbort& e) {
      EXPECT_EQ(e.where(), RunAborted::Where::stderr_) << c.keys;
      EXPECT_EQ(e.key(), c.key) << c.keys;
      EXPECT_EQ(f.backend.next, c.keys.size()) << c.keys;
    }
  }
}

// Online, without the lab's experimenter keys: the abort inputs are answers.
TEST(ResponseEntry, WithoutExperimenterKeysTheAbortInputsAreAnswers) {
  const EntryCase cases[] = {
      {"@\r", "****", 2},
      {"ab@\r", "AB**", 4},
      {"00\r", "00**", 3},
      {"0012", "0012", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("keys " + ::testing::PrintToString(c.keys));
    rsvp::testing::PcFixture f;
    f.backend.keys = c.keys;
    f.pc.set_experimenter_keys(false);
    rsvp::experiment::start_graphics(f.pc);
    char got[4] = {'?', '?', '?', '?'};
    try {
      rsvp::experiment::collect_data(f.pc, f.label, got);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "ended the run: " << e.what();
      continue;
    }
    EXPECT_EQ(std::string(got, 4), c.response);
    EXPECT_EQ(f.backend.next, c.keys_read);
  }
}

TEST(ResponseEntry, PromptAppearsAfterOneSecondInGrey) {
  rsvp::testing::PcFixture f;
  f.backend.keys = "\r";
  rsvp::experiment::start_graphics(f.pc);
  bool prompt_seen = false;
  f.backend.on_show = [&](const rsvp::pc::Frame& image, const rsvp::pc::Rect& r) {
    if (!prompt_seen && !r.empty() && r.y < 40) {
      prompt_seen = true;
      EXPECT_EQ(f.clock.ms_counter(), 1000);
      // The prompt is the only thing on the screen, and all of it is grey.
      int grey = 0, other = 0;
      for (int y = 0; y < rsvp::pc::screen_height; ++y) {
        for (int x = 0; x < rsvp::pc::screen_width; ++x) {
          const int v = image.at(x, y);
          grey += v == rsvp::pc::light_grey ? 1 : 0;
          other += v != rsvp::pc::light_grey && v != rsvp::pc::black ? 1 : 0;
        }
      }
      EXPECT_GT(grey, 0);
      EXPECT_EQ(other, 0);
    }
  };
  char response[4];
  rsvp::experiment::collect_data(f.pc, f.label, response);
  EXPECT_TRUE(prompt_seen);
}

TEST(Prompts, OnlyReturnPassesAndTypedAheadReturnPassesAtOnce) {
  rsvp::testing::PcFixture f;
  // An extended key whose scan code is 13 is dropped whole, like any other.
  f.backend.keys = "a@ \x1b" + extended(72) + extended(13) + "0\r\r";
  rsvp::experiment::wait_for_return(f.pc);
  EXPECT_EQ(f.backend.next, 10u);
  f.pc.keys().push(13);  // typed ahead: read before anything else
  rsvp::experiment::wait_for_return(f.pc);
  EXPECT_EQ(f.backend.next, 10u);
}

}  // namespace
