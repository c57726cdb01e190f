#include "pc/backends/browser_page.h"

#include <emscripten.h>

#include <cstring>

// clang-format off
EM_JS(void, rsvp_page_draw, (const std::uint8_t* rgba, int x, int y, int w, int h, int staged), {
  Module.rsvpPage.draw(HEAPU8.slice(rgba, rgba + w * h * 4), x, y, w, h, staged !== 0);
});
EM_JS(int, rsvp_page_place_marker, (int corner, int size, int* square), {
  const r = Module.rsvpPage.placeMarker(corner, size);
  if (!r) return 0;
  HEAP32[square >> 2] = r.x;
  HEAP32[(square >> 2) + 1] = r.y;
  HEAP32[(square >> 2) + 2] = r.side;
  return 1;
});
EM_JS(void, rsvp_page_mark, (int lit, int staged), {
  Module.rsvpPage.mark(lit !== 0, staged !== 0);
});
EM_JS(void, rsvp_page_present_at, (double target), { Module.rsvpPage.presentAt(target); });
EM_JS(void, rsvp_page_notify_at, (double target), { Module.rsvpPage.notifyAt(target); });
EM_JS(int, rsvp_page_poll_completion, (double* out), {
  const c = Module.rsvpPage.pollCompletion();
  if (!c) return 0;
  HEAPF64[out >> 3] = c.msc;
  HEAPF64[(out >> 3) + 1] = c.ustNs;
  HEAPF64[(out >> 3) + 2] = c.mode;
  return 1;
});
EM_JS(void, rsvp_page_current, (double* out), {
  const c = Module.rsvpPage.current();
  HEAPF64[out >> 3] = c.msc;
  HEAPF64[(out >> 3) + 1] = c.ustNs;
});
EM_JS(int, rsvp_page_take_key, (char* code, char* key, int size, int* flags), {
  const k = Module.rsvpPage.takeKey();
  if (!k) return 0;
  stringToUTF8(k.code, code, size);
  stringToUTF8(k.key, key, size);
  HEAP32[flags >> 2] = (k.shift ? 1 : 0) | (k.ctrl ? 2 : 0) | (k.leftAlt ? 4 : 0) |
                       (k.rightAlt ? 8 : 0) | (k.numLock ? 16 : 0) | (k.repeat ? 32 : 0);
  return 1;
});
EM_JS(void, rsvp_page_key_awaited, (), { Module.rsvpPage.keyAwaited(); });
EM_JS(int, rsvp_page_take_focus_change, (), { return Module.rsvpPage.takeFocusChange(); });
EM_JS(int, rsvp_page_take_layout_change, (char* what, char* utc, int size, double* out), {
  const c = Module.rsvpPage.takeLayoutChange();
  if (!c) return 0;
  stringToUTF8(c.what, what, size);
  stringToUTF8(c.utc, utc, size);
  HEAPF64[out >> 3] = c.width;
  HEAPF64[(out >> 3) + 1] = c.height;
  HEAPF64[(out >> 3) + 2] = c.devicePixelRatio;
  HEAPF64[(out >> 3) + 3] = c.fullscreen ? 1 : 0;
  HEAPF64[(out >> 3) + 4] = c.scale;
  return 1;
});
EM_JS(void, rsvp_page_result_line, (const char* bytes, int size), {
  Module.rsvpOutputs.line(HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, rsvp_page_record_written, (const char* bytes, int size), {
  Module.rsvpOutputs.record(HEAPU8.slice(bytes, bytes + size));
});
EM_ASYNC_JS(void, rsvp_page_yield, (), { await Module.rsvpPage.yieldToPage(); });
EM_ASYNC_JS(void, rsvp_page_wait_for_input, (), { await Module.rsvpPage.waitForInput(); });
EM_JS(void, rsvp_page_display, (double* out, char* agent, int size), {
  const d = Module.rsvpPage.display();
  HEAPF64[out >> 3] = d.width;
  HEAPF64[(out >> 3) + 1] = d.height;
  HEAPF64[(out >> 3) + 2] = d.scale;
  HEAPF64[(out >> 3) + 3] = d.timerResolutionUs;
  stringToUTF8(d.userAgent, agent, size);
});
// clang-format on

namespace rsvp::pc::page {

void draw(const std::uint8_t* rgba, const Rect& r, bool staged) {
  rsvp_page_draw(rgba, r.x, r.y, r.w, r.h, staged ? 1 : 0);
}

std::optional<Rect> place_marker(int corner, int size_px) {
  int square[3] = {};
  if (rsvp_page_place_marker(corner, size_px, square) == 0) {
    return std::nullopt;
  }
  return Rect{square[0], square[1], square[2], square[2]};
}

void mark(bool lit, bool staged) {
  rsvp_page_mark(lit ? 1 : 0, staged ? 1 : 0);
}

void present_at(std::int64_t target_msc) {
  rsvp_page_present_at(static_cast<double>(target_msc));
}

void notify_at(std::int64_t target_msc) {
  rsvp_page_notify_at(static_cast<double>(target_msc));
}

std::optional<clock::FrameCompletion> poll_completion() {
  double c[3] = {};
  if (rsvp_page_poll_completion(c) == 0) {
    return std::nullopt;
  }
  return clock::FrameCompletion{static_cast<std::int64_t>(c[0]), static_cast<std::int64_t>(c[1]),
                                static_cast<clock::PresentMode>(static_cast<int>(c[2]))};
}

clock::FrameCompletion current() {
  double c[2] = {};
  rsvp_page_current(c);
  return {static_cast<std::int64_t>(c[0]), static_cast<std::int64_t>(c[1]),
          clock::PresentMode::notify};
}

std::optional<Key> take_key() {
  char code[64] = {}, key[64] = {};
  int flags = 0;
  if (rsvp_page_take_key(code, key, sizeof code, &flags) == 0) {
    return std::nullopt;
  }
  return Key{code,
             key,
             (flags & 1) != 0,
             (flags & 2) != 0,
             (flags & 4) != 0,
             (flags & 8) != 0,
             (flags & 16) != 0,
             (flags & 32) != 0};
}

std::optional<bool> take_focus_change() {
  const int change = rsvp_page_take_focus_change();
  if (change < 0) {
    return std::nullopt;
  }
  return change == 1;
}

std::optional<LayoutChange> take_layout_change() {
  char what[32] = {}, utc[32] = {};
  double c[5] = {};
  if (rsvp_page_take_layout_change(what, utc, sizeof what, c) == 0) {
    return std::nullopt;
  }
  return LayoutChange{what, utc,         static_cast<int>(c[0]), static_cast<int>(c[1]),
                      c[2], c[3] != 0.0, static_cast<int>(c[4])};
}

void key_awaited() {
  rsvp_page_key_awaited();
}

void result_line(const std::string& line) {
  rsvp_page_result_line(line.data(), static_cast<int>(line.size()));
}

void record_written(const std::string& text) {
  rsvp_page_record_written(text.data(), static_cast<int>(text.size()));
}

void yield_to_page() {
  rsvp_page_yield();
}

void wait_for_input() {
  rsvp_page_wait_for_input();
}

Display display() {
  double d[4] = {};
  char agent[512] = {};
  rsvp_page_display(d, agent, sizeof agent);
  return {static_cast<int>(d[0]), static_cast<int>(d[1]), static_cast<int>(d[2]), agent, d[3]};
}

}  // namespace rsvp::pc::page
