#include "pc/backends/browser_frame_clock.h"

#include "pc/backends/browser_page.h"

namespace rsvp::pc {

void BrowserFrameClock::present_at(std::int64_t target_msc) {
  page::present_at(target_msc);
}

void BrowserFrameClock::notify_at(std::int64_t target_msc) {
  page::notify_at(target_msc);
}

std::optional<clock::FrameCompletion> BrowserFrameClock::poll_completion() {
  if (auto c = page::poll_completion()) {
    return c;
  }
  // A completion comes only with a frame: wait for the next one (or a key).
  page::wait_for_input();
  return page::poll_completion();
}

clock::FrameCompletion BrowserFrameClock::current() {
  return page::current();
}

}  // namespace rsvp::pc
