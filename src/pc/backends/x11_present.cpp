#include "pc/backends/x11_present.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock/frame_schedule.h"
#include "clock/wait_bounds.h"

// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/present.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace rsvp::pc {

namespace {

// Pixmaps in turn: one on the screen, one waiting for its frame, one to draw.
constexpr std::size_t pixmap_count = 3;
// How long a present waits for a pixmap that the server has finished with.
constexpr std::int64_t idle_wait_ns = 1'000'000'000;

std::int64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A UST (microseconds on CLOCK_MONOTONIC) on CLOCK_MONOTONIC_RAW: the offset
// between the two clocks is taken now, just after the frame, so their slight
// difference in rate does not add up over a run.
std::int64_t raw_ns_of_ust(std::uint64_t ust_us) {
  const std::int64_t raw = clock::monotonic_raw_ns();
  const std::int64_t mono = monotonic_ns();
  return static_cast<std::int64_t>(ust_us) * 1000 + (raw - mono);
}

clock::PresentMode mode_of(const xcb_present_complete_notify_event_t& e) {
  if (e.kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC) {
    return clock::PresentMode::notify;
  }
  switch (e.mode) {
    case XCB_PRESENT_COMPLETE_MODE_FLIP:
      return clock::PresentMode::flip;
    case XCB_PRESENT_COMPLETE_MODE_SKIP:
      return clock::PresentMode::skip;
    default:
      return clock::PresentMode::copy;
  }
}

// The window's visual must take 24-bit colour in 32-bit pixels, 0x00RRGGBB:
// the staging image is written in that form. SDL may choose a direct-colour
// visual (for its gamma ramps); its pixels have the same form, and go
// through the same colour map as SDL's own drawing.
bool visual_is_xrgb(const xcb_setup_t* setup, xcb_visualid_t visual, std::uint8_t depth) {
  bool pixels_of_32_bits = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
    pixels_of_32_bits |= f.data->depth == depth && f.data->bits_per_pixel == 32;
  }
  for (auto s = xcb_setup_roots_iterator(setup); s.rem > 0; xcb_screen_next(&s)) {
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == visual) {
          return pixels_of_32_bits && d.data->depth == depth &&
                 (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                  v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                 v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                 v.data->blue_mask == 0xff;
        }
      }
    }
  }
  return false;
}

class Presenter final : public X11Presenter {
 public:
  Presenter(Display* display, xcb_window_t window, const PresentPlacement& placement)
      : display_(display),
        c_(XGetXCBConnection(display)),
        window_(window),
        place_(placement),
        span_(Rect{0, 0, screen_width * placement.scale, screen_height * placement.scale}.united(
            placement.marker)),
        w_(span_.w),
        h_(span_.h),
        staging_(static_cast<std::size_t>(w_) * h_, 0) {}
  ~Presenter() override;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Sets the presenter up: nothing, or why the server cannot present.
  std::optional<std::string> init();

  void stage(const Frame& image, const Rect& changed) override;
  void stage_marker(bool lit) override;
  void move_to(int origin_x, int origin_y) override {
    place_.origin_x = origin_x;
    place_.origin_y = origin_y;
  }
  void present_at(std::int64_t target_msc) override;
  void notify_at(std::int64_t target_msc) override;
  std::optional<clock::FrameCompletion> poll_completion() override;
  clock::FrameCompletion current() override;

 private:
  struct Slot {
    xcb_pixmap_t pixmap = 0;
    bool idle = true;
    Rect stale = whole_screen;  // what differs from the staged image
    bool marker_stale = true;   // the marker's square differs from the staged one
  };

  std::optional<std::string> check_server();
  void attach_shared_memory();
  void handle(xcb_generic_event_t* event);
  void drain_events();
  Slot& idle_slot();
  void upload(Slot& slot);
  void upload_rect(const Slot& slot, const Rect& r);
  void upload_by_requests(const Slot& slot, const Rect& r);
  // The pixmap's pixels of screen rectangle `r`.
  Rect pixmap_rect(const Rect& r) const {
    const int s = place_.scale;
    return {r.x * s - span_.x, r.y * s - span_.y, r.w * s, r.h * s};
  }
  Rect marker_rect() const {
    return {place_.marker.x - span_.x, place_.marker.y - span_.y, place_.marker.w, place_.marker.h};
  }
  std::uint32_t* staged() { return shm_ != nullptr ? shm_ : staging_.data(); }

  Display* display_;
  xcb_connection_t* c_;
  xcb_window_t window_;
  PresentPlacement place_;
  // What the pixmaps cover, in window pixels from the screen's top-left
  // corner: the scaled screen, and the marker's square outside it.
  Rect span_;
  int w_, h_;  // the pixmaps' size: span_'s
  std::uint8_t depth_ = 24;
  std::vector<std::uint32_t> staging_;
  std::uint32_t* shm_ = nullptr;  // the staging image in shared memory, when attached
  xcb_shm_seg_t shm_seg_ = 0;
  std::array<Slot, pixmap_count> slots_{};
  std::size_t next_slot_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_present_event_t event_id_ = 0;
  xcb_special_event_t* events_ = nullptr;
  std::uint32_t serial_ = 0;
  std::deque<clock::FrameCompletion> completions_;
  std::array<std::uint32_t, 16> colours_{};
};

std::optional<std::string> Presenter::check_server() {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_present_id);
  if (ext == nullptr || !ext->present) {
    return "the X server has no Present extension";
  }
  free(xcb_present_query_version_reply(
      c_, xcb_present_query_version(c_, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION),
      nullptr));
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr);
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr);
  const bool ok = geometry != nullptr && attributes != nullptr &&
                  visual_is_xrgb(xcb_get_setup(c_), attributes->visual, geometry->depth);
  if (geometry != nullptr) {
    depth_ = geometry->depth;
  }
  free(geometry);
  free(attributes);
  if (!ok) {
    return "the window's visual has no 24-bit colour in 32-bit pixels";
  }
  return std::nullopt;
}

std::optional<std::string> Presenter::init() {
  XFlush(display_);  // the window exists on the server before it is named
  if (auto refused = check_server()) {
    return refused;
  }
  event_id_ = xcb_generate_id(c_);
  xcb_present_select_input(
      c_, event_id_, window_,
      XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
  events_ = xcb_register_for_special_xge(c_, &xcb_present_id, event_id_, nullptr);
  gc_ = xcb_generate_id(c_);
  xcb_create_gc(c_, gc_, window_, 0, nullptr);
  for (Slot& s : slots_) {
    s.pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth_, s.pixmap, window_, static_cast<std::uint16_t>(w_),
                      static_cast<std::uint16_t>(h_));
    // Black (the GC's foreground, 0) where nothing is ever staged: between
    // the image and the marker's square.
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(w_), static_cast<std::uint16_t>(h_)};
    xcb_poly_fill_rectangle(c_, s.pixmap, gc_, 1, &all);
  }
  const auto& palette = vga_palette();
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    colours_[i] = static_cast<std::uint32_t>(palette[i].r) << 16 |
                  static_cast<std::uint32_t>(palette[i].g) << 8 | palette[i].b;
  }
  attach_shared_memory();
  free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  if (xcb_connection_has_error(c_) != 0) {
    return "the X connection failed while the presenter was set up";
  }
  return std::nullopt;
}

// MIT-SHM where the server has it and can reach this process's memory (a
// local server); otherwise the images travel in the requests.
void Presenter::attach_shared_memory() {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_shm_id);
  if (ext == nullptr || !ext->present) {
    return;
  }
  const std::size_t bytes = staging_.size() * sizeof(std::uint32_t);
  const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) {
    return;
  }
  void* addr = ::shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return;
  }
  shm_seg_ = xcb_generate_id(c_);
  xcb_generic_error_t* error = xcb_request_check(
      c_, xcb_shm_attach_checked(c_, shm_seg_, static_cast<std::uint32_t>(id), 0));
  ::shmctl(id, IPC_RMID, nullptr);  // gone once both sides have detached
  if (error != nullptr) {
    free(error);
    ::shmdt(addr);
    shm_seg_ = 0;
    return;
  }
  shm_ = static_cast<std::uint32_t*>(addr);
  std::fill(shm_, shm_ + staging_.size(), 0u);
}

Presenter::~Presenter() {
  if (events_ != nullptr) {
    xcb_unregister_for_special_event(c_, events_);
  }
  for (const Slot& s : slots_) {
    if (s.pixmap != 0) {
      xcb_free_pixmap(c_, s.pixmap);
    }
  }
  if (shm_ != nullptr) {
    xcb_shm_detach(c_, shm_seg_);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    ::shmdt(shm_);
  }
  if (gc_ != 0) {
    xcb_free_gc(c_, gc_);
  }
  xcb_flush(c_);
}

void Presenter::stage(const Frame& image, const Rect& changed) {
  const int s = place_.scale;
  const Rect p = pixmap_rect(changed);
  std::uint32_t* const pixels = staged();
  for (int y = changed.y; y < changed.y + changed.h; ++y) {
    const std::size_t first_at = static_cast<std::size_t>(p.y + (y - changed.y) * s) * w_ + p.x;
    std::uint32_t* row = pixels + first_at;
    for (int x = changed.x; x < changed.x + changed.w; ++x) {
      row = std::fill_n(row, s, colours_[image.at(x, y) & 15]);
    }
    for (int k = 1; k < s; ++k) {
      std::copy_n(pixels + first_at, p.w, pixels + first_at + static_cast<std::size_t>(k) * w_);
    }
  }
  for (Slot& slot : slots_) {
    slot.stale = slot.stale.united(changed);
  }
}

void Presenter::stage_marker(bool lit) {
  const Rect m = marker_rect();
  if (m.empty()) {
    return;
  }
  std::uint32_t* const pixels = staged();
  for (int y = m.y; y < m.y + m.h; ++y) {
    std::fill_n(pixels + static_cast<std::size_t>(y) * w_ + m.x, m.w,
                colours_[lit ? white : black]);
  }
  for (Slot& slot : slots_) {
    slot.marker_stale = true;
  }
}

void Presenter::handle(xcb_generic_event_t* event) {
  const auto* e = reinterpret_cast<const xcb_present_generic_event_t*>(event);
  if (e->evtype == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
    const auto* c = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
    completions_.push_back({static_cast<std::int64_t>(c->msc), raw_ns_of_ust(c->ust), mode_of(*c)});
  } else if (e->evtype == XCB_PRESENT_EVENT_IDLE_NOTIFY) {
    const auto* i = reinterpret_cast<const xcb_present_idle_notify_event_t*>(event);
    for (Slot& s : slots_) {
      s.idle |= s.pixmap == i->pixmap;
    }
  }
  free(event);
}

void Presenter::drain_events() {
  while (xcb_generic_event_t* e = xcb_poll_for_special_event(c_, events_)) {
    handle(e);
  }
}

// The next pixmap in turn once the server has let go of it; after a second
// without its idle notice (a server that sends none), it is taken anyway.
Presenter::Slot& Presenter::idle_slot() {
  Slot& slot = slots_[next_slot_];
  next_slot_ = (next_slot_ + 1) % slots_.size();
  const std::int64_t give_up = monotonic_ns() + idle_wait_ns;
  while (!slot.idle && monotonic_ns() < give_up && xcb_connection_has_error(c_) == 0) {
    drain_events();
  }
  return slot;
}

// Pixmap rectangle `r` of the staging image into the slot's pixmap, in
// requests no longer than the server takes.
void Presenter::upload_by_requests(const Slot& slot, const Rect& r) {
  const std::size_t max_bytes =
      static_cast<std::size_t>(xcb_get_maximum_request_length(c_)) * 4 - 64;
  const int rows = std::max(1, static_cast<int>(max_bytes / (static_cast<std::size_t>(r.w) * 4)));
  std::vector<std::uint32_t> band;
  for (int y = r.y; y < r.y + r.h; y += rows) {
    const int n = std::min(rows, r.y + r.h - y);
    band.resize(static_cast<std::size_t>(r.w) * n);
    for (int k = 0; k < n; ++k) {
      std::copy_n(staging_.data() + static_cast<std::size_t>(y + k) * w_ + r.x, r.w,
                  band.data() + static_cast<std::size_t>(k) * r.w);
    }
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, slot.pixmap, gc_, static_cast<std::uint16_t>(r.w),
                  static_cast<std::uint16_t>(n), static_cast<std::int16_t>(r.x),
                  static_cast<std::int16_t>(y), 0, depth_,
                  static_cast<std::uint32_t>(band.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(band.data()));
  }
}

void Presenter::upload_rect(const Slot& slot, const Rect& r) {
  if (shm_ == nullptr) {
    upload_by_requests(slot, r);
    return;
  }
  const auto x = static_cast<std::uint16_t>(r.x);
  const auto y = static_cast<std::uint16_t>(r.y);
  xcb_shm_put_image(c_, slot.pixmap, gc_, static_cast<std::uint16_t>(w_),
                    static_cast<std::uint16_t>(h_), x, y, static_cast<std::uint16_t>(r.w),
                    static_cast<std::uint16_t>(r.h), static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm_seg_,
                    0);
}

// What changed since the slot was last presented: the screen's stale
// rectangle and the marker's square, each on its own.
void Presenter::upload(Slot& slot) {
  if (!slot.stale.empty()) {
    upload_rect(slot, pixmap_rect(slot.stale));
  }
  if (slot.marker_stale && !place_.marker.empty()) {
    upload_rect(slot, marker_rect());
  }
  slot.stale = {};
  slot.marker_stale = false;
}

void Presenter::present_at(std::int64_t target_msc) {
  XFlush(display_);  // the window's own drawing goes first
  drain_events();
  Slot& slot = idle_slot();
  upload(slot);
  xcb_present_pixmap(c_, window_, slot.pixmap, ++serial_, 0, 0,
                     static_cast<std::int16_t>(place_.origin_x + span_.x),
                     static_cast<std::int16_t>(place_.origin_y + span_.y), 0, 0, 0,
                     XCB_PRESENT_OPTION_NONE, static_cast<std::uint64_t>(target_msc), 0, 0, 0,
                     nullptr);
  slot.idle = false;
  if (shm_ != nullptr) {
    // The server has read the shared image before the next drawing changes it.
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  } else {
    xcb_flush(c_);
  }
}

void Presenter::notify_at(std::int64_t target_msc) {
  xcb_present_notify_msc(c_, window_, ++serial_, static_cast<std::uint64_t>(target_msc), 0, 0);
  xcb_flush(c_);
}

std::optional<clock::FrameCompletion> Presenter::poll_completion() {
  drain_events();
  return clock::take_oldest(completions_);
}

// A notify for frame 0, which has begun, is answered at once with the
// current frame; completions that come first keep their place in the queue.
clock::FrameCompletion Presenter::current() {
  const std::uint32_t serial = ++serial_;
  xcb_present_notify_msc(c_, window_, serial, 0, 0, 0);
  xcb_flush(c_);
  while (xcb_generic_event_t* e = xcb_wait_for_special_event(c_, events_)) {
    const auto* c = reinterpret_cast<const xcb_present_complete_notify_event_t*>(e);
    if (c->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY && c->serial == serial) {
      const clock::FrameCompletion now{static_cast<std::int64_t>(c->msc), raw_ns_of_ust(c->ust),
                                       clock::PresentMode::notify};
      free(e);
      return now;
    }
    handle(e);
  }
  throw clock::FrameClockStopped("the X connection was lost while the frame count was asked for");
}

}  // namespace

base::Result<std::unique_ptr<X11Presenter>> X11Presenter::open(_XDisplay* display,
                                                               unsigned long window,
                                                               const PresentPlacement& placement) {
  auto p = std::make_unique<Presenter>(display, static_cast<xcb_window_t>(window), placement);
  if (auto refused = p->init()) {
    return base::Failure{*refused};
  }
  return std::unique_ptr<X11Presenter>(std::move(p));
}

}  // namespace rsvp::pc
