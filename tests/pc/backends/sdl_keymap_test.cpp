// SDL key and text events -> PC key codes, as sequences of events a keyboard
// sends (a key-down, then the text it types, if any).
#include "pc/backends/sdl_keymap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rsvp::pc {
namespace {

struct Event {
  bool text = false;
  SDL_Keycode key = SDLK_UNKNOWN;
  Uint16 mod = KMOD_NONE;
  bool repeat = false;
  const char* utf8 = "";
};

Event down(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  return {false, key, mod, false, ""};
}
Event held(SDL_Keycode key) {
  return {false, key, KMOD_NONE, true, ""};
}
Event text(const char* utf8) {
  return {true, SDLK_UNKNOWN, KMOD_NONE, false, utf8};
}

struct Case {
  const char* name;
  std::vector<Event> events;
  std::vector<int> codes;
};

std::vector<int> translate(const std::vector<Event>& events) {
  KeyTranslator translator;
  KeyQueue keys;
  for (const Event& e : events) {
    if (e.text) {
      translator.text_input(e.utf8, keys);
    } else {
      translator.key_down(e.key, e.mod, e.repeat, keys);
    }
  }
  std::vector<int> codes;
  while (const auto c = keys.pop()) {
    codes.push_back(*c);
  }
  return codes;
}

const std::vector<Case> cases = {
    {"letter from its text, not its key", {down(SDLK_a), text("a")}, {'a'}},
    {"shifted letter",
     {down(SDLK_LSHIFT, KMOD_LSHIFT), down(SDLK_a, KMOD_LSHIFT), text("A")},
     {'A'}},
    {"layout decides the character", {down(SDLK_2, KMOD_LSHIFT), text("@")}, {'@'}},
    {"space and digits", {down(SDLK_SPACE), text(" "), down(SDLK_7), text("7")}, {' ', '7'}},
    {"RETURN and keypad Enter", {down(SDLK_RETURN), down(SDLK_KP_ENTER)}, {13, 13}},
    {"BACKSPACE, TAB, ESCAPE",
     {down(SDLK_BACKSPACE), down(SDLK_TAB), down(SDLK_ESCAPE)},
     {8, 9, 27}},
    {"Ctrl+letter, either Ctrl, with or without Shift",
     {down(SDLK_a, KMOD_LCTRL), down(SDLK_c, KMOD_RCTRL), down(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT)},
     {1, 3, 26}},
    {"Ctrl+letter's text is not a second key", {down(SDLK_c, KMOD_LCTRL), text("c")}, {3}},
    {"Ctrl+Alt+letter types its text", {down(SDLK_q, KMOD_LCTRL | KMOD_RALT), text("@")}, {'@'}},
    {"Alt+letter and Alt+digit are extended keys, their text dropped",
     {down(SDLK_a, KMOD_LALT), text("a"), down(SDLK_b, KMOD_LALT | KMOD_LSHIFT), text("B"),
      down(SDLK_z, KMOD_LALT), down(SDLK_1, KMOD_LALT), down(SDLK_0, KMOD_LALT)},
     {0, 30, 0, 48, 0, 44, 0, 120, 0, 129}},
    {"AltGr (the right Alt) types its text", {down(SDLK_q, KMOD_RALT), text("@")}, {'@'}},
    {"function keys",
     {down(SDLK_F1), down(SDLK_F10), down(SDLK_F11), down(SDLK_F12)},
     {0, 59, 0, 68, 0, 133, 0, 134}},
    {"cursor block",
     {down(SDLK_HOME), down(SDLK_UP), down(SDLK_PAGEUP), down(SDLK_LEFT), down(SDLK_RIGHT),
      down(SDLK_END), down(SDLK_DOWN), down(SDLK_PAGEDOWN), down(SDLK_INSERT), down(SDLK_DELETE)},
     {0, 71, 0, 72, 0, 73, 0, 75, 0, 77, 0, 79, 0, 80, 0, 81, 0, 82, 0, 83}},
    {"keypad without Num Lock is the cursor block",
     {down(SDLK_KP_8), down(SDLK_KP_0), down(SDLK_KP_PERIOD)},
     {0, 72, 0, 82, 0, 83}},
    {"keypad with Num Lock types digits", {down(SDLK_KP_8, KMOD_NUM), text("8")}, {'8'}},
    {"Delete's text is not a second key", {down(SDLK_DELETE), text("\x7f")}, {0, 83}},
    {"a held key gives one key",
     {down(SDLK_k), text("k"), held(SDLK_k), text("k"), held(SDLK_k), text("k")},
     {'k'}},
    {"a held RETURN gives one key",
     {down(SDLK_RETURN), held(SDLK_RETURN), held(SDLK_RETURN)},
     {13}},
    {"after a repeat, the next press counts",
     {down(SDLK_x), text("x"), held(SDLK_x), text("x"), down(SDLK_y), text("y")},
     {'x', 'y'}},
    {"text without a key-down (an input method)", {text("ab")}, {'a', 'b'}},
    {"a dead key, then the composed letter",
     {down(SDLK_UNKNOWN), down(SDLK_e), text("\xc3\xa9")},
     {130}},
    {"code page 437 outside ASCII",
     {text("\xc3\xbc\xc3\x9f\xc2\xb0\xc2\xa3")},
     {129, 225, 248, 156}},
    {"a character the PC lacks gives nothing", {text("\xe2\x82\xac")}, {}},
    {"malformed UTF-8 gives nothing", {text("\xff\x80q")}, {'q'}},
};

TEST(SdlKeymap, EventsGiveThePcKeyCodes) {
  for (const Case& c : cases) {
    EXPECT_EQ(translate(c.events), c.codes) << c.name;
  }
}

}  // namespace
}  // namespace rsvp::pc
