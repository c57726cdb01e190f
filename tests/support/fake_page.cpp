#include "support/fake_page.h"

#include <stdexcept>

namespace rsvp::testing {

namespace {

FakePage page;

// The oldest item of `queue`, taken; nothing when it is empty.
template <typename T>
std::optional<T> take(std::deque<T>& queue) {
  if (queue.empty()) {
    return std::nullopt;
  }
  T item = std::move(queue.front());
  queue.pop_front();
  return item;
}

}  // namespace

FakePage& fake_page() {
  return page;
}

void reset_fake_page() {
  page = FakePage{};
}

}  // namespace rsvp::testing

namespace rsvp::pc::page {

using testing::fake_page;

void draw(const std::uint8_t* rgba, const Rect& r, bool staged) {
  const std::size_t size = static_cast<std::size_t>(r.w) * r.h * 4;
  fake_page().draws.push_back({r, staged, std::vector<std::uint8_t>(rgba, rgba + size)});
}

std::optional<Rect> place_marker(int /*corner*/, int /*size_px*/) {
  ++fake_page().markers_placed;
  return fake_page().marker_room;
}

void mark(bool /*lit*/, bool /*staged*/) {}

void present_at(std::int64_t /*target_msc*/) {}
void notify_at(std::int64_t /*target_msc*/) {}

std::optional<clock::FrameCompletion> poll_completion() {
  return testing::take(fake_page().completions);
}

clock::FrameCompletion current() {
  return fake_page().now;
}

std::optional<Key> take_key() {
  return testing::take(fake_page().keys);
}

std::optional<bool> take_focus_change() {
  return testing::take(fake_page().focus_changes);
}

std::optional<LayoutChange> take_layout_change() {
  return testing::take(fake_page().layout_changes);
}

void key_awaited() {}

void yield_to_page() {
  ++fake_page().yields;
}

void wait_for_input() {
  ++fake_page().waits;
  const auto arrival = testing::take(fake_page().arrivals);
  if (!arrival) {
    throw std::logic_error("the page was waited for, with nothing more to come");
  }
  (*arrival)(fake_page());
}

Display display() {
  return fake_page().display;
}

}  // namespace rsvp::pc::page
