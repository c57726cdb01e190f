#include "pc/backends/sdl_keymap.h"

#include <array>
#include <cstdint>
#include <optional>

#include "pc/cp437.h"

namespace rsvp::pc {

namespace {

std::optional<std::uint8_t> pc_code_of(char32_t cp) {
  if (cp < 0x80) {
    return static_cast<std::uint8_t>(cp);
  }
  for (int i = 0; i < 128; ++i) {
    if (cp437[0x80 + i] == cp) {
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

// clang-format off
// The scan code that Alt+letter gives, for 'a' .. 'z': the letter key's own.
constexpr std::array<std::uint8_t, 26> alt_letter_scan_codes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A .. M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N .. Z
};
// clang-format on

// Alt+letter and Alt+digit are extended keys on the PC (Alt+1 .. Alt+9 give
// 120 .. 128, Alt+0 129). Only the left Alt counts: the right one is AltGr on
// many layouts, which types characters such as "@".
std::optional<std::uint8_t> alt_scan_code(SDL_Keycode key, Uint16 mod) {
  if ((mod & KMOD_LALT) == 0 || (mod & KMOD_CTRL) != 0) {
    return std::nullopt;
  }
  if (key >= SDLK_a && key <= SDLK_z) {
    return alt_letter_scan_codes[static_cast<std::size_t>(key - SDLK_a)];
  }
  if (key >= SDLK_1 && key <= SDLK_9) {
    return static_cast<std::uint8_t>(120 + (key - SDLK_1));
  }
  if (key == SDLK_0) {
    return 129;
  }
  return std::nullopt;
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
  } else if (const auto alt = alt_scan_code(key, mod)) {
    keys.push_extended(*alt);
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

}  // namespace rsvp::pc
