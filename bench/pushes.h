// What a backend costs in the stream: drawing one stream character and pushing
// it to the screen, then erasing it, with the changed rectangle pushed against
// the whole frame pushed; and one call of its between-polls work.
#pragma once

#include <cstdio>

#include "pc/backend.h"
#include "pc/stroke_font.h"
#include "stats.h"

namespace rsvp::bench {

struct PushFigures {
  const char* backend;
  Stats draw_rect_us, draw_full_us, erase_rect_us, erase_full_us;
  Stats between_polls_us;
};

PushFigures bench_pushes(const char* name, pc::Backend& backend, const pc::StrokeFont& font,
                         int reps);
void print_pushes_header(std::FILE* out);
void print_pushes(std::FILE* out, const PushFigures& f);

}  // namespace rsvp::bench
