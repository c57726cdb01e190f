// The page's keydown events as the window's key events: KeyboardEvent.code
// names the key as SDL's key code does, its modifiers as SDL's, and a key
// that types one character brings it as SDL's text event would. The PC's
// codes then come from the window's own KeyTranslator (sdl_keymap.h).
#pragma once

#include "pc/backends/browser_page.h"
#include "pc/backends/sdl_keymap.h"

namespace rsvp::pc {

void translate_page_key(const page::Key& key, KeyTranslator& translator, KeyQueue& keys);

}  // namespace rsvp::pc
