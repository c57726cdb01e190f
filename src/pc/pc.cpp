#include "pc/pc.h"

#include <cstdio>
#include <string>

#include "pc/interrupt.h"
#include "pc/trace.h"

namespace rsvp::pc {

namespace {
constexpr int default_colour = 15;  // the library's maximum colour, white

Rect cells_to_pixels(const Rect& cells) {
  return Rect{cells.x * cell_width, text_top + cells.y * cell_height, cells.w * cell_width,
              cells.h * cell_height};
}
}  // namespace

Pc::Pc(Backend& backend, clock::Clock& clock, const StrokeFont& stroke_font,
       const TextFont& text_font, std::FILE* transcript)
    : backend_(backend),
      clock_(clock),
      stroke_font_(stroke_font),
      text_font_(text_font),
      transcript_(transcript) {
  render_text(Rect{0, 0, text_cols, text_rows});
}

void Pc::traced(const std::string& call) {
  if (trace_ != nullptr) {
    trace_->call(call);
  }
}

void Pc::show(const Rect& changed) {
  const Rect r = changed.clipped();
  if (!r.empty()) {
    backend_.show(visible(), r);
  }
}

void Pc::initgraph() {
  traced("initgraph");
  if (!backend_.open_graphics()) {
    graph_result_ = grnot_detected;
    return;
  }
  graph_result_ = grok;
  mode_ = Mode::graphics;
  colour_ = default_colour;
  frame_.clear();
  show(whole_screen);
}

std::string Pc::grapherrormsg(int code) {
  switch (code) {
    case grok:
      return "No error";
    case grnot_detected:
      return "Graphics hardware not detected";
    default:
      return "Graphics error (" + std::to_string(code) + ")";
  }
}

void Pc::settextstyle(int font, int direction, int size) {
  // One style exists: the stroke font at the smallest size.
  traced("settextstyle " + std::to_string(font) + " " + std::to_string(direction) + " " +
         std::to_string(size));
}

void Pc::setcolor(int colour) {
  colour_ = colour & 15;
  traced("setcolor " + std::to_string(colour_));
}

void Pc::outtextxy(int x, int y, std::string_view text) {
  if (mode_ == Mode::graphics) {
    show(stroke_font_.draw(frame_, x, y, text, static_cast<std::uint8_t>(colour_)));
  }
  traced("outtextxy " + std::to_string(x) + " " + std::to_string(y) + " " + Trace::quoted(text));
}

void Pc::cleardevice() {
  if (mode_ == Mode::graphics) {
    frame_.clear();
    show(whole_screen);
  }
  traced("cleardevice");
}

void Pc::closegraph() {
  traced("closegraph");
  if (mode_ == Mode::graphics) {
    mode_ = Mode::text;
    show(whole_screen);
  }
}

void Pc::clrscr() {
  text_.clear();
  render_text(Rect{0, 0, text_cols, text_rows});
  std::fputc('\f', transcript_);
  std::fflush(transcript_);
  traced("clrscr");
}

void Pc::setcursortype(int shape) {
  traced("setcursortype " + std::to_string(shape));
}

void Pc::print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), transcript_);
  std::fflush(transcript_);
  render_text(text_.write(text));
  traced("printf " + Trace::quoted(text));
}

int Pc::getch() {
  check_interrupt();
  backend_.key_awaited(visible());
  while (keys_.empty()) {
    backend_.wait_for_key(keys_);
  }
  const int code = *keys_.pop();
  traced("getch " + std::to_string(code));
  return code;
}

Keystroke Pc::getkey() {
  const int code = getch();
  if (code != 0) {
    return {code, false};
  }
  return {getch(), true};
}

void Pc::render_text(const Rect& cells) {
  if (cells.empty()) {
    return;
  }
  for (int row = cells.y; row < cells.y + cells.h; ++row) {
    for (int col = cells.x; col < cells.x + cells.w; ++col) {
      const unsigned char c = text_.at(col, row);
      for (int gy = 0; gy < cell_height; ++gy) {
        const std::uint8_t bits = text_font_.row_bits(c, gy);
        for (int gx = 0; gx < cell_width; ++gx) {
          const bool on = (bits & (0x80 >> gx)) != 0;
          text_image_.set(col * cell_width + gx, text_top + row * cell_height + gy,
                          on ? light_grey : black);
        }
      }
    }
  }
  if (mode_ == Mode::text) {
    show(cells_to_pixels(cells));
  }
}

}  // namespace rsvp::pc
