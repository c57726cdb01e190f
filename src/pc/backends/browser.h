// The page's backend (the web build): the 640 x 480 screen on the page's
// <canvas> (scaled by the page by a whole factor, without smoothing), keys
// from its keydown events translated as the window translates SDL's
// (KeyTranslator), focus changes reported as the window reports them, and
// the frame clock of requestAnimationFrame: always frame-locked. Every wait
// yields to the page (browser_page.h), so the page stays responsive and keys
// arrive during a stream.
#pragma once

#include <memory>

#include "pc/backend.h"

namespace rsvp::pc {

std::unique_ptr<Backend> make_browser_backend();

}  // namespace rsvp::pc
