// The page's backend compiled natively against a page of the test's own
// (support/fake_page.h): what reaches the run of the page's keys, focus and
// layout changes and in which order, how long a wait for a key waits, the
// canvas's pixels and rectangles, the frame clock's polls, and the marker's
// square beside the canvas.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/backends/browser.h"
#include "support/fake_page.h"

namespace rsvp::pc {
namespace {

using testing::fake_page;
using testing::FakePage;

page::Key key(const char* code, const char* typed) {
  return {code, typed};
}

LayoutChange layout(const char* what) {
  LayoutChange c;
  c.what = what;
  return c;
}

// What the run heard from the page in one look.
struct Heard {
  std::vector<int> codes;
  std::vector<bool> focus;
  std::vector<std::string> layout;
};

struct InputCase {
  const char* name;
  std::function<void(FakePage&)> before;  // what the page holds at the start
  bool wait_for_key;                      // else one poll between the clock's reads
  bool listening = true;                  // focus and layout listeners set
  Heard heard;
  int waits = 0;
};

class BrowserBackend : public ::testing::Test {
 protected:
  void SetUp() override { testing::reset_fake_page(); }
};

TEST_F(BrowserBackend, ThePagesInputReachesTheRunInOrderAndAWaitLastsUntilAKey) {
  const std::vector<InputCase> cases = {
      {"a key in the page is the run's at the next poll",
       [](FakePage& p) { p.keys = {key("KeyA", "a")}; },
       false,
       true,
       {{'a'}, {}, {}}},
      {"focus lost and back, in order, and the keys with them",
       [](FakePage& p) {
         p.focus_changes = {false, true};
         p.keys = {key("Enter", "Enter")};
       },
       false,
       true,
       {{13}, {false, true}, {}}},
      {"layout changes in order",
       [](FakePage& p) {
         p.layout_changes = {layout("start"), layout("resize")};
       },
       false,
       true,
       {{}, {}, {"start", "resize"}}},
      {"a key already there: no wait",
       [](FakePage& p) { p.keys = {key("KeyB", "b")}; },
       true,
       true,
       {{'b'}, {}, {}},
       0},
      {"a wait goes on past a focus change until a key comes",
       [](FakePage& p) {
         p.arrivals.push_back([](FakePage& q) { q.focus_changes = {false}; });
         p.arrivals.push_back([](FakePage& q) { q.keys = {key("KeyC", "c")}; });
       },
       true,
       true,
       {{'c'}, {false}, {}},
       2},
      {"a held key's repeat is no key: the wait goes on to the next key",
       [](FakePage& p) {
         page::Key held = key("KeyK", "k");
         held.repeat = true;
         p.arrivals.push_back([held](FakePage& q) { q.keys = {held}; });
         p.arrivals.push_back([](FakePage& q) { q.keys = {key("KeyJ", "j")}; });
       },
       true,
       true,
       {{'j'}, {}, {}},
       2},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::reset_fake_page();
    c.before(fake_page());
    const std::unique_ptr<Backend> backend = make_browser_backend(std::nullopt);
    Heard heard;
    if (c.listening) {
      backend->set_focus_listener([&heard](bool focused) { heard.focus.push_back(focused); });
      backend->set_layout_listener(
          [&heard](const LayoutChange& change) { heard.layout.push_back(change.what); });
    }
    KeyQueue keys;
    if (c.wait_for_key) {
      backend->wait_for_key(keys);
    } else {
      backend->between_polls(keys);
      EXPECT_EQ(fake_page().yields, 1) << "a poll yields to the page once";
    }
    while (const auto code = keys.pop()) {
      heard.codes.push_back(*code);
    }
    EXPECT_EQ(heard.codes, c.heard.codes);
    EXPECT_EQ(heard.focus, c.heard.focus);
    EXPECT_EQ(heard.layout, c.heard.layout);
    EXPECT_EQ(fake_page().waits, c.waits);
  }
}

TEST_F(BrowserBackend, LayoutChangesWaitForAListenerAndFocusChangesDoNot) {
  fake_page().layout_changes = {layout("start")};
  fake_page().focus_changes = {false};
  const std::unique_ptr<Backend> backend = make_browser_backend(std::nullopt);
  KeyQueue keys;
  backend->between_polls(keys);
  std::vector<std::string> layouts;
  std::vector<bool> focus;
  backend->set_layout_listener(
      [&layouts](const LayoutChange& change) { layouts.push_back(change.what); });
  backend->set_focus_listener([&focus](bool focused) { focus.push_back(focused); });
  fake_page().layout_changes.push_back(layout("resize"));
  backend->between_polls(keys);
  EXPECT_EQ(layouts, (std::vector<std::string>{"start", "resize"}));
  EXPECT_TRUE(focus.empty()) << "a focus change with no one to tell is not kept";
}

struct DrawCase {
  const char* name;
  Rect changed;
  bool staged;
  std::optional<Rect> drawn;  // none: nothing is drawn
};

TEST_F(BrowserBackend, TheCanvasGetsTheChangedRectangleOnTheScreenInThePalettesColours) {
  Frame image;
  image.set(0, 0, 1);      // blue
  image.set(1, 0, 15);     // white
  image.set(639, 479, 4);  // red
  const std::vector<DrawCase> cases = {
      {"shown now", {0, 0, 2, 1}, false, Rect{0, 0, 2, 1}},
      {"staged for the next present", {0, 0, 2, 1}, true, Rect{0, 0, 2, 1}},
      {"cut to the screen", {639, 479, 5, 5}, false, Rect{639, 479, 1, 1}},
      {"an empty change draws nothing", {10, 10, 0, 4}, false, std::nullopt},
      {"a change off the screen draws nothing", {700, 0, 10, 10}, false, std::nullopt},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::reset_fake_page();
    const std::unique_ptr<Backend> backend = make_browser_backend(std::nullopt);
    if (c.staged) {
      backend->stage(image, c.changed);
    } else {
      backend->show(image, c.changed);
    }
    if (!c.drawn) {
      EXPECT_TRUE(fake_page().draws.empty());
      continue;
    }
    ASSERT_EQ(fake_page().draws.size(), 1u);
    const FakePage::Draw& d = fake_page().draws[0];
    EXPECT_EQ(d.rect, *c.drawn);
    EXPECT_EQ(d.staged, c.staged);
    std::vector<std::uint8_t> expected;
    for (int y = d.rect.y; y < d.rect.y + d.rect.h; ++y) {
      for (int x = d.rect.x; x < d.rect.x + d.rect.w; ++x) {
        const Rgb& rgb = vga_palette()[image.at(x, y)];
        expected.insert(expected.end(), {rgb.r, rgb.g, rgb.b, 255});
      }
    }
    EXPECT_EQ(d.rgba, expected);
  }
}

TEST_F(BrowserBackend, APollWithNoCompletionWaitsForThePagesNextFrameOnce) {
  const clock::FrameCompletion presented{7, 7'000'000, clock::PresentMode::flip};
  struct Case {
    const char* name;
    std::deque<clock::FrameCompletion> held;
    std::function<void(FakePage&)> next_frame;
    std::optional<std::int64_t> msc;
    int waits;
  };
  const std::vector<Case> cases = {
      {"one there: no wait", {presented}, nullptr, 7, 0},
      {"none yet: the next frame brings it",
       {},
       [&](FakePage& p) { p.completions = {presented}; },
       7,
       1},
      {"none with the next frame either: none, after one wait",
       {},
       [](FakePage&) {},
       std::nullopt,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::reset_fake_page();
    fake_page().completions = c.held;
    if (c.next_frame) {
      fake_page().arrivals.push_back(c.next_frame);
    }
    const std::unique_ptr<Backend> backend = make_browser_backend(std::nullopt);
    clock::FrameClock* frames = backend->frame_clock();
    ASSERT_NE(frames, nullptr);
    const auto completion = frames->poll_completion();
    EXPECT_EQ(completion ? std::optional(completion->msc) : std::nullopt, c.msc);
    EXPECT_EQ(fake_page().waits, c.waits);
  }
}

TEST_F(BrowserBackend, TheMarkerIsBesideTheCanvasOnlyWhereThePageHasRoom) {
  const Rect room{1880, 0, 40, 40};
  struct Case {
    const char* name;
    bool inside;
    std::optional<Rect> page_room;
    bool asked;
    bool beside;
  };
  const std::vector<Case> cases = {
      {"room in the page's corner", false, room, true, true},
      {"no room: drawn on the canvas", false, std::nullopt, true, false},
      {"asked inside: the page is not asked", true, room, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::reset_fake_page();
    fake_page().marker_room = c.page_room;
    Marker marker;
    marker.corner = Corner::top_right;
    marker.inside = c.inside;
    const std::unique_ptr<Backend> backend = make_browser_backend(marker);
    EXPECT_EQ(fake_page().markers_placed, c.asked ? 1 : 0);
    EXPECT_EQ(backend->draws_marker(), c.beside);
    const DisplayInfo info = backend->display_info();
    EXPECT_EQ(info.backend, "browser");
    ASSERT_EQ(info.marker.has_value(), c.beside);
    if (c.beside) {
      EXPECT_TRUE(info.marker->outside);
      EXPECT_EQ(info.marker->square, room);
    }
  }
}

}  // namespace
}  // namespace rsvp::pc
