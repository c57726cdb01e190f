// SDL's key and text events turned into the PC console's key codes. Keys that
// type a character come from text events, so that the keyboard layout and
// Shift decide the character; the other keys (RETURN, BACKSPACE, TAB, ESCAPE,
// Ctrl+letter and the extended keys, Alt+letter among them) come from key-down
// events. No key gives codes twice, and a held key's repeats give none.
#pragma once

#include <SDL.h>

#include "pc/keyboard.h"

namespace rsvp::pc {

class KeyTranslator {
 public:
  // A key went down; `repeat` when the key is being held.
  void key_down(SDL_Keycode key, Uint16 mod, bool repeat, KeyQueue& keys);
  // Text typed (UTF-8), which belongs to the key that last went down.
  void text_input(const char* utf8, KeyQueue& keys);

 private:
  // The last key-down gave its own codes or was a repeat: its text is dropped.
  bool drop_text_ = false;
};

}  // namespace rsvp::pc
