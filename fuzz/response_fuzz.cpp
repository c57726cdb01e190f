// Response entry on arbitrary key sequences: one entry after another until the
// keys run out or an abort input comes. Each entry must leave what the rules
// give, take exactly the keys they take, and leave the screen clear.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "experiment/run_abort.h"
#include "experiment/screens/response.h"
#include "experiment/screens/stream.h"
#include "support/pc_fixture.h"

namespace {

using rsvp::experiment::RunAborted;

struct Expected {
  std::string response = "****";
  std::size_t keys = 0;
  bool aborts = false;
};

bool letter_or_digit(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The entry the rules give for the keys from `from`; `aborts` also when the
// keys run out before the entry ends.
Expected reference_entry(const std::string& keys, std::size_t from) {
  Expected e;
  for (int i = 0; i < 4; ++i) {
    if (from + e.keys >= keys.size()) {
      e.aborts = true;
      return e;
    }
    int key = static_cast<unsigned char>(keys[from + e.keys++]);
    if (key == 0) {  // an extended key: its scan code is part of it, and it gives '*'
      if (from + e.keys >= keys.size()) {
        e.aborts = true;
        return e;
      }
      ++e.keys;
      continue;
    }
    key = (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
    if (key == '@') {
      e.aborts = true;
      return e;
    }
    if (key == 13) {
      break;
    }
    e.response[i] = letter_or_digit(key) ? static_cast<char>(key) : '*';
  }
  e.aborts = e.response[0] == '0' && e.response[1] == '0';
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static rsvp::testing::PcFixture f;
  f.backend.keys.assign(reinterpret_cast<const char*>(data), size);
  f.backend.next = 0;
  rsvp::experiment::start_graphics(f.pc);
  for (;;) {
    const std::size_t from = f.backend.next;
    const Expected want = reference_entry(f.backend.keys, from);
    char response[4] = {'?', '?', '?', '?'};
    bool ended = false;
    try {
      rsvp::experiment::collect_data(f.pc, f.label, response);
    } catch (const RunAborted&) {
      ended = true;
    } catch (const rsvp::pc::RunEnded&) {
      ended = true;  // the keys ran out
    }
    if (ended) {
      if (!want.aborts || f.backend.next - from != want.keys || !f.pc.keys().empty()) {
        std::abort();
      }
      return 0;
    }
    if (want.aborts || std::string(response, 4) != want.response ||
        f.backend.next - from != want.keys) {
      std::abort();
    }
    if (f.backend.next == f.backend.keys.size() && !f.pc.graphics_frame().all(rsvp::pc::black)) {
      std::abort();  // the entry ended without clearing its prompt
    }
  }
}
