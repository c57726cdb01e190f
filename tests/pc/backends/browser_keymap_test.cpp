// The page's keydown events -> PC key codes, compiled natively: each row the
// events page.js hands over (KeyboardEvent.code and .key, its modifiers as
// page.js reads them: AltGr is the right Alt, never Ctrl or the left Alt).
#include "pc/backends/browser_keymap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rsvp::pc {
namespace {

struct Case {
  const char* name;
  std::vector<page::Key> keys;
  std::vector<int> codes;
};

page::Key key(const char* code, const char* typed) {
  return {code, typed};
}
page::Key with(page::Key k, bool shift, bool ctrl, bool left_alt, bool right_alt) {
  k.shift = shift;
  k.ctrl = ctrl;
  k.left_alt = left_alt;
  k.right_alt = right_alt;
  return k;
}
page::Key num_lock(page::Key k) {
  k.num_lock = true;
  return k;
}
page::Key repeated(page::Key k) {
  k.repeat = true;
  return k;
}

std::vector<int> translate(const std::vector<page::Key>& events) {
  KeyTranslator translator;
  KeyQueue queue;
  for (const page::Key& k : events) {
    translate_page_key(k, translator, queue);
  }
  std::vector<int> codes;
  while (const auto c = queue.pop()) {
    codes.push_back(*c);
  }
  return codes;
}

const std::vector<Case> cases = {
    {"a letter", {key("KeyA", "a")}, {'a'}},
    {"a shifted letter", {with(key("KeyA", "A"), true, false, false, false)}, {'A'}},
    {"the layout decides the character (US Shift+2)",
     {with(key("Digit2", "@"), true, false, false, false)},
     {'@'}},
    {"AltGr (the right Alt) types its text (German AltGr+Q)",
     {with(key("KeyQ", "@"), false, false, false, true)},
     {'@'}},
    {"AltGr+E types the layout's euro, which the PC lacks",
     {with(key("KeyE", "\xe2\x82\xac"), false, false, false, true)},
     {}},
    {"the left Alt and a letter is an extended key",
     {with(key("KeyA", "a"), false, false, true, false)},
     {0, 30}},
    {"Ctrl+letter", {with(key("KeyC", "c"), false, true, false, false)}, {3}},
    {"RETURN, keypad Enter, BACKSPACE, ESCAPE",
     {key("Enter", "Enter"), key("NumpadEnter", "Enter"), key("Backspace", "Backspace"),
      key("Escape", "Escape")},
     {13, 13, 8, 27}},
    {"F6 and the cursor keys", {key("F6", "F6"), key("ArrowUp", "ArrowUp")}, {0, 64, 0, 72}},
    {"the keypad without Num Lock is the cursor block", {key("Numpad8", "ArrowUp")}, {0, 72}},
    {"the keypad with Num Lock types digits", {num_lock(key("Numpad8", "8"))}, {'8'}},
    {"a key with no name of its own types its text", {key("Semicolon", ";")}, {';'}},
    {"code page 437 outside ASCII", {key("BracketLeft", "\xc3\xbc")}, {129}},
    {"a dead key, then the composed letter",
     {key("BracketLeft", "Dead"), key("KeyE", "\xc3\xa9")},
     {130}},
    {"a held key gives one key", {key("KeyK", "k"), repeated(key("KeyK", "k"))}, {'k'}},
};

TEST(BrowserKeymap, PageKeysGiveThePcKeyCodes) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translate(c.keys), c.codes);
  }
}

}  // namespace
}  // namespace rsvp::pc
