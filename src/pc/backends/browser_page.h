// The page seen from the web build's C++: the calls of the page's script
// (src/web/page.js, Module.rsvpPage) that the browser backend and its frame
// clock make. Two of them yield to the page (Asyncify): yield_to_page, which
// lets the page run its tasks (key events, requestAnimationFrame) and comes
// back at once, and wait_for_input, which comes back at the next key, focus
// change or frame. browser_page.cpp makes these calls into the page; the
// native tests link a page of their own instead (tests/support/fake_page.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clock/frame_clock.h"
#include "pc/backend.h"
#include "pc/screen.h"

namespace rsvp::pc::page {

// `rgba` holds the rectangle `r` of the screen, 4 bytes a pixel, row by row.
// Drawn on the canvas now, or (staged) kept for the next present.
void draw(const std::uint8_t* rgba, const Rect& r, bool staged);

// The photodiode marker's square in the page's corner (Corner's order: top
// left, top right, bottom left, bottom right), `size_px` screen pixels on a
// side at the canvas's scale: where it is, in device pixels from the page's
// top-left corner, or nothing when it would overlap the canvas (no room).
std::optional<Rect> place_marker(int corner, int size_px);
// The square white or black: now, or (staged) at the next present.
void mark(bool lit, bool staged);

void present_at(std::int64_t target_msc);
void notify_at(std::int64_t target_msc);
std::optional<clock::FrameCompletion> poll_completion();
clock::FrameCompletion current();

struct Key {
  std::string code;  // KeyboardEvent.code: "KeyA", "Enter", "F6", "Numpad7"
  std::string key;   // KeyboardEvent.key: "a", "@", "Enter"
  bool shift = false, ctrl = false, left_alt = false, right_alt = false, num_lock = false;
  bool repeat = false;
};
std::optional<Key> take_key();
// A change of the page's focus since the last call: false lost, true back.
std::optional<bool> take_focus_change();

// The oldest change of the page's layout not yet taken (LayoutChange).
std::optional<LayoutChange> take_layout_change();

// A key is about to be awaited (the page counts the waits: its tests take
// the canvas then).
void key_awaited();

// The run's outputs as the page keeps and sends them (Module.rsvpOutputs):
// a line of the result file with exactly the bytes written, and the session
// record's text each time it is made current at its path.
void result_line(const std::string& line);
void record_written(const std::string& text);

void yield_to_page();
void wait_for_input();

struct Display {
  int width_px = screen_width, height_px = screen_height, scale = 1;
  std::string user_agent;
  double timer_resolution_us = 0;
};
Display display();

}  // namespace rsvp::pc::page
