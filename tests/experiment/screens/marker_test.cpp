// The photodiode marker: its option's values, and its square white exactly
// in the images that show a letter, free-running (the image at each tick) and
// frame-locked (the image of each present), in every corner.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "clock/frame_clock.h"
#include "clock/frame_schedule.h"
#include "experiment/screens/stream.h"
#include "pc/marker.h"
#include "support/pc_fixture.h"

namespace {

using rsvp::pc::Corner;
using rsvp::pc::Frame;
using rsvp::pc::Marker;
using rsvp::pc::Rect;

TEST(Marker, ParsesCornerAndSizeAndRefusesTheRest) {
  const struct {
    const char* text;
    std::optional<Rect> rect;
    bool inside = false;
  } cases[] = {
      {"tl", Rect{0, 0, 40, 40}},
      {"tr", Rect{600, 0, 40, 40}},
      {"bl", Rect{0, 440, 40, 40}},
      {"br,8", Rect{632, 472, 8, 8}},
      {"tr,120", Rect{520, 0, 120, 120}},
      {"br,inside", Rect{600, 440, 40, 40}, true},
      {"tl,24,inside", Rect{0, 0, 24, 24}, true},
      {"br,7", std::nullopt},
      {"tl,121", std::nullopt},
      {"tl,", std::nullopt},
      {"tl,40x", std::nullopt},
      {"top", std::nullopt},
      {"", std::nullopt},
      {",40", std::nullopt},
      {"tl,-40", std::nullopt},
      {"tl,inside,24", std::nullopt},
      {"tl,24,inside,", std::nullopt},
      {"tl,,inside", std::nullopt},
      {"tl,outside", std::nullopt},
      {"tl,inside,inside", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = rsvp::pc::parse_marker(c.text);
    ASSERT_EQ(m.has_value(), c.rect.has_value());
    if (m) {
      EXPECT_EQ(m->rect(), *c.rect);
      EXPECT_EQ(m->inside, c.inside);
      const auto again = rsvp::pc::parse_marker(m->text());  // as recorded
      EXPECT_EQ(again->rect(), *c.rect);
      EXPECT_EQ(again->inside, c.inside);
    }
  }
}

// The square beside the screen's image where the display has room in its
// corner, and nothing where it would overlap the image; over the image's
// corner otherwise.
TEST(Marker, GoesInTheDisplaysCornerOnlyWhereItMissesTheImage) {
  const struct {
    const char* what;
    const char* marker;
    int display_w, display_h, scale;
    std::optional<Rect> outside;
    Rect inside;
  } cases[] = {
      {"16:9 full screen, scale 2: bars beside", "br", 1920, 1080, 2, Rect{1840, 1000, 80, 80},
       Rect{1520, 940, 80, 80}},
      {"5:4 full screen, scale 2: bars of 32 too thin", "br", 1280, 1024, 2, std::nullopt,
       Rect{1200, 912, 80, 80}},
      {"5:4 full screen, scale 1", "tl", 1280, 1024, 1, Rect{0, 0, 40, 40}, Rect{320, 272, 40, 40}},
      {"a window grown by the side", "tl,24", 688, 528, 1, Rect{0, 0, 24, 24},
       Rect{24, 24, 24, 24}},
      {"the square touching the image's edge", "br,24", 688, 528, 1, Rect{664, 504, 24, 24},
       Rect{640, 480, 24, 24}},
      {"a window a pixel short of the side", "tr,24", 686, 526, 1, std::nullopt,
       Rect{639, 23, 24, 24}},
      {"the window of the image alone", "bl", 640, 480, 1, std::nullopt, Rect{0, 440, 40, 40}},
      {"room, but asked inside", "br,40,inside", 1920, 1080, 2, std::nullopt,
       Rect{1520, 940, 80, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Marker m = *rsvp::pc::parse_marker(c.marker);
    const int x = (c.display_w - 640 * c.scale) / 2, y = (c.display_h - 480 * c.scale) / 2;
    const Rect image{x, y, 640 * c.scale, 480 * c.scale};
    EXPECT_EQ(rsvp::pc::square_outside(m, c.display_w, c.display_h, image, c.scale), c.outside);
    EXPECT_EQ(rsvp::pc::square_inside(m, c.scale, x, y), c.inside);
  }
  EXPECT_EQ(rsvp::pc::marker_band_px(*rsvp::pc::parse_marker("tl,24"), 2), 48);
  EXPECT_EQ(rsvp::pc::marker_band_px(*rsvp::pc::parse_marker("tl,24,inside"), 2), 0);
}

bool all_of(const Frame& image, const Rect& r, std::uint8_t colour) {
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) {
      if (image.at(x, y) != colour) {
        return false;
      }
    }
  }
  return true;
}

// Whether a letter (or the cross) is in the stream's place.
bool stream_inked(const Frame& image) {
  return !all_of(image, Rect{280, 200, 60, 80}, rsvp::pc::black);
}

struct Seen {
  int letters = 0;  // images with a letter and the marker white
  int blanks = 0;   // images without one, the marker black
};

// What the display showed at a moment: the screen's image, and the square
// the backend draws beside it (when it draws one).
struct Shown {
  Frame image;
  bool lit = false;  // the backend's square
};

// Counts the images; fails on any whose marker disagrees with the stream:
// over the image's corner, or, drawn by the backend, beside it (and then
// never in the image).
void judge(const Shown& shown, const Rect& square, bool outside, bool cross_on, Seen& seen) {
  const bool letter = stream_inked(shown.image) && !cross_on;
  if (outside) {
    EXPECT_TRUE(all_of(shown.image, square, rsvp::pc::black)) << "the square in the image";
    EXPECT_EQ(shown.lit, letter) << (letter ? "a letter without the white square"
                                            : "the square white without a letter");
  } else {
    EXPECT_TRUE(all_of(shown.image, square, letter ? rsvp::pc::white : rsvp::pc::black))
        << (letter ? "a letter without the white square" : "the square white without a letter");
  }
  ++(letter ? seen.letters : seen.blanks);
}

// The frame clock of a simulated display that keeps what is staged at each
// present.
class RecordingDisplay final : public rsvp::clock::FrameClock {
 public:
  RecordingDisplay(rsvp::testing::PcFixture& f, const Shown& staged, std::int64_t period_ns)
      : staged_(staged),
        display_([&f] { return rsvp::clock::duration_of(f.ticks.now()).count(); }, period_ns) {}
  void present_at(std::int64_t target_msc) override {
    presented.push_back(staged_);
    display_.present_at(target_msc);
  }
  void notify_at(std::int64_t target_msc) override { display_.notify_at(target_msc); }
  std::optional<rsvp::clock::FrameCompletion> poll_completion() override {
    return display_.poll_completion();
  }
  rsvp::clock::FrameCompletion current() override { return display_.current(); }

  std::vector<Shown> presented;

 private:
  const Shown& staged_;
  rsvp::clock::SimulatedFrameClock display_;
};

// A display that draws the square beside the image when `outside`, keeping
// what is shown (the last of each tick) and what is staged.
class MarkerBackend : public rsvp::testing::ScriptedBackend {
 public:
  MarkerBackend(rsvp::clock::TickSource& ticks, bool outside) : ticks_(ticks), outside_(outside) {}
  void show(const Frame& image, const Rect&) override {
    now().image = image;
    staged.image = image;
  }
  void stage(const Frame& image, const Rect&) override { staged.image = image; }
  bool draws_marker() const override { return outside_; }
  void show_marker(bool lit) override {
    EXPECT_TRUE(outside_);
    now().lit = staged.lit = lit;
    ++markers_shown;
  }
  void stage_marker(bool lit) override {
    EXPECT_TRUE(outside_);
    staged.lit = lit;
  }

  // What is shown from now on starts a moment of its own.
  void next_moment() { tick_ = -1; }

  std::vector<Shown> at_tick;
  Shown staged;
  int markers_shown = 0;  // at once, not staged

 private:
  Shown& now() {
    if (ticks_.now() != tick_) {
      at_tick.push_back(at_tick.empty() ? Shown{} : at_tick.back());
      tick_ = ticks_.now();
    }
    return at_tick.back();
  }
  rsvp::clock::TickSource& ticks_;
  bool outside_;
  std::int64_t tick_ = -1;
};

TEST(Marker, WhiteExactlyWhileALetterIsShownInEveryCornerOverOrBesideTheImage) {
  for (const bool outside : {false, true}) {
    for (const char* spec : {"tl", "tr,24", "bl,60", "br"}) {
      SCOPED_TRACE(std::string(spec) + (outside ? ", beside the image" : ", over its corner"));
      const Marker marker = *rsvp::pc::parse_marker(spec);
      {
        SCOPED_TRACE("free-running: the last image shown at each tick");
        rsvp::testing::PcFixture f;
        MarkerBackend backend(f.ticks, outside);
        rsvp::pc::Pc pc(backend, f.clock, f.stroke, f.text, f.transcript);
        pc.set_marker(marker);
        rsvp::experiment::start_graphics(pc);
        backend.next_moment();
        const std::size_t before = backend.at_tick.size();
        rsvp::experiment::presentation(pc, f.label, "bcDfGhK", 160);
        Seen seen;
        for (std::size_t i = before; i < backend.at_tick.size(); ++i) {
          judge(backend.at_tick[i], marker.rect(), outside, i == before, seen);  // the cross first
        }
        EXPECT_EQ(seen.letters, 7);
        EXPECT_EQ(seen.blanks, 9);  // the cross, its erasure and the seven gaps
      }
      {
        SCOPED_TRACE("frame-locked: what is staged at each present");
        rsvp::testing::PcFixture f;
        MarkerBackend backend(f.ticks, outside);
        rsvp::pc::Pc pc(backend, f.clock, f.stroke, f.text, f.transcript);
        pc.set_marker(marker);
        const std::int64_t period_ns = std::llround(1e9 / 60);
        RecordingDisplay display(f, backend.staged, period_ns);
        rsvp::clock::FrameSchedule schedule(f.clock, display, static_cast<double>(period_ns));
        pc.set_frame_schedule(&schedule);
        rsvp::experiment::start_graphics(pc);
        rsvp::experiment::presentation(pc, f.label, "bcDfGhK", 160);
        pc.end_frames();
        EXPECT_EQ(backend.markers_shown, 0) << "a square shown before its frame";
        // The blank, the cross, the blank after it, each letter and gap, and
        // the image that ends the chain.
        ASSERT_EQ(display.presented.size(), 3u + 14u + 1u);
        Seen seen;
        for (std::size_t i = 0; i < display.presented.size(); ++i) {
          judge(display.presented[i], marker.rect(), outside, i == 1, seen);
        }
        EXPECT_EQ(seen.letters, 7);
      }
    }
  }
}

// Beside the image, a square left white goes dark with the image when the
// screen is cleared or graphics mode ends.
TEST(Marker, BesideTheImageGoesDarkWithAClearedScreen) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closegraph" : "cleardevice");
    rsvp::testing::PcFixture f;
    MarkerBackend backend(f.ticks, true);
    rsvp::pc::Pc pc(backend, f.clock, f.stroke, f.text, f.transcript);
    pc.set_marker(rsvp::pc::parse_marker("br"));
    rsvp::experiment::start_graphics(pc);
    pc.mark(true);
    ASSERT_TRUE(backend.staged.lit);
    if (close) {
      pc.closegraph();
    } else {
      pc.cleardevice();
    }
    EXPECT_FALSE(backend.staged.lit);
  }
}

TEST(Marker, NoneAsksForNoSquare) {
  rsvp::testing::PcFixture f;
  rsvp::experiment::start_graphics(f.pc);
  bool corner_lit = false;
  f.backend.on_show = [&](const Frame& image, const Rect&) {
    corner_lit |= !all_of(image, Rect{0, 0, 640, 120}, rsvp::pc::black);
  };
  rsvp::experiment::presentation(f.pc, f.label, "bcDfGhK", 160);
  EXPECT_FALSE(corner_lit);
}

}  // namespace
