// The emulated PC that the experiment talks to: the graphics library's
// operations, the text console's operations and the keyboard, over one Screen
// and one Backend. Text written to the text screen also goes to a transcript
// stream (standard output), a clear screen as a form feed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "pc/backend.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/stroke_font.h"
#include "pc/text_font.h"
#include "pc/text_screen.h"

namespace rsvp::pc {

class Trace;

enum class Mode { text, graphics };

// One keystroke. An extended key (function, cursor and Alt keys) reaches getch
// as two codes, 0 and then its scan code; here it is one keystroke.
struct Keystroke {
  int code;       // 0..255: the key's code, or an extended key's scan code
  bool extended;  // a function, cursor or Alt key: never a character
};

inline constexpr int grok = 0;
inline constexpr int grnot_detected = -2;

class Pc {
 public:
  Pc(Backend& backend, clock::Clock& clock, const StrokeFont& stroke_font,
     const TextFont& text_font, std::FILE* transcript = stdout);

  void set_trace(Trace* trace) { trace_ = trace; }

  // Graphics library.
  void initgraph();  // enters 640 x 480 x 16 graphics, every setting at its default, black
  int graphresult() const { return graph_result_; }
  static std::string grapherrormsg(int code);
  void settextstyle(int font, int direction, int size);
  void setcolor(int colour);
  void outtextxy(int x, int y, std::string_view text);
  void cleardevice();
  void closegraph();  // back to the text mode

  // Text console.
  void clrscr();
  void setcursortype(int shape);      // traced only: no backend shows a text cursor
  void print(std::string_view text);  // printf's output; complete on the screen when it returns
  int getch();                        // the next key code, 0..255, waited for, no echo
  Keystroke getkey();                 // the next keystroke: getch, twice for an extended key

  Mode mode() const { return mode_; }
  const Frame& graphics_frame() const { return frame_; }
  // The image the participant sees in the current mode.
  const Frame& visible() const { return mode_ == Mode::graphics ? frame_ : text_image_; }
  KeyQueue& keys() { return keys_; }
  clock::Clock& clock() { return clock_; }
  Backend& backend() { return backend_; }

 private:
  void show(const Rect& changed);
  void render_text(const Rect& cells);
  void traced(const std::string& call);

  Backend& backend_;
  clock::Clock& clock_;
  const StrokeFont& stroke_font_;
  const TextFont& text_font_;
  std::FILE* transcript_;
  Trace* trace_ = nullptr;
  KeyQueue keys_;
  Mode mode_ = Mode::text;
  int graph_result_ = grok;
  int colour_ = 15;
  Frame frame_;
  TextScreen text_;
  Frame text_image_;
};

}  // namespace rsvp::pc
