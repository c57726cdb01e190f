#include "display/backends/sdl_keymap.h"

#include <cstdint>
#include <optional>

namespace rsvp::display {

namespace {

// Code page 437, codes 128..255: the Unicode code point of each, so that a
// typed character outside ASCII gives the code the PC's keyboard gave it.
constexpr char32_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::optional<std::uint8_t> pc_code_of(char32_t cp) {
  if (cp < 0x80) {
    return static_cast<std::uint8_t>(cp);
  }
  for (int i = 0; i < 128; ++i) {
    if (cp437_high[i] == cp) {
      return static_cast<std::uint8_t>(0x80 + i);
    }
  }
  return std::nullopt;
}

// Decodes one UTF-8 sequence at `s`, advancing it; a malformed byte decodes to
// U+FFFD, which has no PC code.
char32_t next_code_point(const unsigned char*& s) {
  const unsigned char lead = *s++;
  if (lead < 0x80) {
    return lead;
  }
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) {
    return 0xFFFD;
  }
  char32_t cp = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if ((*s & 0xC0) != 0x80) {
      return 0xFFFD;
    }
    cp = (cp << 6) | (*s++ & 0x3F);
  }
  return cp;
}

// The PC scan code of an extended key; the keypad's keys count as such only
// with Num Lock off (with it on they type digits).
std::optional<std::uint8_t> extended_scan_code(SDL_Keycode key, Uint16 mod) {
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    return static_cast<std::uint8_t>(59 + (key - SDLK_F1));
  }
  const bool num_lock = (mod & KMOD_NUM) != 0;
  switch (key) {
    case SDLK_F11:
      return 133;
    case SDLK_F12:
      return 134;
    case SDLK_HOME:
      return 71;
    case SDLK_UP:
      return 72;
    case SDLK_PAGEUP:
      return 73;
    case SDLK_LEFT:
      return 75;
    case SDLK_RIGHT:
      return 77;
    case SDLK_END:
      return 79;
    case SDLK_DOWN:
      return 80;
    case SDLK_PAGEDOWN:
      return 81;
    case SDLK_INSERT:
      return 82;
    case SDLK_DELETE:
      return 83;
    default:
      break;
  }
  if (num_lock) {
    return std::nullopt;
  }
  switch (key) {
    case SDLK_KP_7:
      return 71;
    case SDLK_KP_8:
      return 72;
    case SDLK_KP_9:
      return 73;
    case SDLK_KP_4:
      return 75;
    case SDLK_KP_6:
      return 77;
    case SDLK_KP_1:
      return 79;
    case SDLK_KP_2:
      return 80;
    case SDLK_KP_3:
      return 81;
    case SDLK_KP_0:
      return 82;
    case SDLK_KP_PERIOD:
      return 83;
    default:
      return std::nullopt;
  }
}

// The single code of a key that types no text: RETURN, BACKSPACE, TAB, ESCAPE
// and Ctrl+letter.
std::optional<std::uint8_t> control_code(SDL_Keycode key, Uint16 mod) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return 13;
    case SDLK_BACKSPACE:
      return 8;
    case SDLK_TAB:
      return 9;
    case SDLK_ESCAPE:
      return 27;
    default:
      break;
  }
  const bool ctrl = (mod & KMOD_CTRL) != 0 && (mod & KMOD_ALT) == 0;
  if (ctrl && key >= SDLK_a && key <= SDLK_z) {
    return static_cast<std::uint8_t>(key - SDLK_a + 1);
  }
  return std::nullopt;
}

}  // namespace

void KeyTranslator::key_down(SDL_Keycode key, Uint16 mod, bool repeat, KeyQueue& keys) {
  drop_text_ = true;
  if (repeat) {
    return;
  }
  if (const auto code = control_code(key, mod)) {
    keys.push(*code);
  } else if (const auto scan = extended_scan_code(key, mod)) {
    keys.push_extended(*scan);
  } else {
    drop_text_ = false;  // a character key: its text event brings the code
  }
}

void KeyTranslator::text_input(const char* utf8, KeyQueue& keys) {
  if (drop_text_) {
    return;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  while (*s != 0) {
    if (const auto code = pc_code_of(next_code_point(s))) {
      keys.push(*code);
    }
  }
}

}  // namespace rsvp::display
