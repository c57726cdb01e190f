#include "pc/backends/wayland_present.h"

#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include <wayland-client.h>

#include "clock/frame_schedule.h"
#include "clock/wait_bounds.h"
#include "presentation-time-client-protocol.h"

namespace rsvp::pc {

namespace {

// Buffers in turn: one on the screen, one committed for the next refresh, one to draw.
constexpr std::size_t buffer_count = 3;
// How long current() waits for the compositor to present a frame.
constexpr int answer_wait_ms = 1000;
// XRGB8888 ignores the top byte; set, so that captures that read it as alpha
// see opaque pixels.
constexpr std::uint32_t opaque = 0xff000000u;

std::int64_t now_ns(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A time on the compositor's presentation clock, on CLOCK_MONOTONIC_RAW: the
// offset between the two clocks is taken now, just after the frame.
std::int64_t raw_ns_of(clockid_t clock, std::int64_t t_ns) {
  if (clock == CLOCK_MONOTONIC_RAW) {
    return t_ns;
  }
  const std::int64_t raw = clock::monotonic_raw_ns();
  return t_ns + (raw - now_ns(clock));
}

struct Buffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  bool busy = false;          // attached and not yet released by the compositor
  Rect stale = whole_screen;  // what differs from the staged image
  bool marker_stale = true;   // the marker's square differs from the staged one
};

class Presenter final : public WaylandPresenter {
 public:
  Presenter(wl_display* display, wl_surface* surface, const WaylandPlacement& placement)
      : display_(display), surface_(surface), place_(placement) {}
  ~Presenter() override;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  std::optional<std::string> init();

  void stage(const Frame& image, const Rect& changed) override;
  void stage_marker(bool lit) override;
  void move_to(const WaylandPlacement& placement) override;
  PresentationFlags flags() const override { return flags_; }

  void show_now() override;
  void service() override;
  void present_at(std::int64_t target_msc) override;
  void notify_at(std::int64_t target_msc) override;
  std::optional<clock::FrameCompletion> poll_completion() override;
  clock::FrameCompletion current() override;

 private:
  // What a commit in flight carries: nothing new (a tick), the staged image
  // presented at a frame, or the staged image shown at once (no completion).
  enum class Carries { tick, image, shown };
  struct Feedback {
    Presenter* self;
    Carries carries;
  };

  static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version);
  static void on_global_remove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}
  static void on_clock_id(void* data, wp_presentation* /*p*/, std::uint32_t clock_id) {
    static_cast<Presenter*>(data)->clock_ = static_cast<clockid_t>(clock_id);
  }
  static void on_sync_output(void* /*data*/, struct wp_presentation_feedback* /*f*/,
                             wl_output* /*o*/) {}
  static void on_presented(void* data, struct wp_presentation_feedback* f, std::uint32_t tv_sec_hi,
                           std::uint32_t tv_sec_lo, std::uint32_t tv_nsec, std::uint32_t refresh_ns,
                           std::uint32_t seq_hi, std::uint32_t seq_lo, std::uint32_t flags);
  static void on_discarded(void* data, struct wp_presentation_feedback* f);
  static void on_release(void* data, wl_buffer* /*buffer*/) {
    static_cast<Buffer*>(data)->busy = false;
  }

  std::int64_t frame_count(std::int64_t seq, std::int64_t ust_ns);
  bool make_buffers();
  void free_buffers();
  void presented(Carries carries, std::int64_t seq, std::int64_t ust_ns, std::uint32_t flags);
  void discarded(Carries carries);
  void advance();
  void commit(Carries carries);
  Buffer& idle_buffer();
  void copy_stale(Buffer& b);
  // The marker's square in the window's surface, cut to it; empty: none.
  Rect marker_square() const;
  void pump(int timeout_ms);

  wl_display* display_;
  wl_surface* surface_;
  WaylandPlacement place_;
  wl_event_queue* queue_ = nullptr;
  wl_display* display_wrapper_ = nullptr;  // SDL's display, its new objects on queue_
  wl_surface* surface_wrapper_ = nullptr;  // SDL's surface, likewise
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  wp_presentation* presentation_ = nullptr;
  clockid_t clock_ = CLOCK_MONOTONIC;

  std::vector<std::uint32_t> staging_;  // the window's pixels as staged
  std::array<Buffer, buffer_count> buffers_{};
  std::size_t next_buffer_ = 0;
  void* pool_memory_ = nullptr;
  std::size_t pool_bytes_ = 0;
  std::array<std::uint32_t, 16> colours_{};

  bool in_flight_ = false;  // a commit with its feedback not yet answered
  struct wp_presentation_feedback* feedback_ = nullptr;  // that feedback
  Feedback* feedback_data_ = nullptr;
  std::optional<std::int64_t> image_;  // the target frame of the present not yet committed
  bool show_ = false;                  // the staged image to be shown at once
  std::deque<std::int64_t> notifies_;  // the target frames of the notifies outstanding
  bool current_wanted_ = false;
  std::optional<clock::FrameCompletion> current_;
  std::int64_t last_seq_ = -1;  // the last frame counted
  std::int64_t last_ust_ns_ = 0;
  std::int64_t refresh_ns_ = 0;
  std::deque<clock::FrameCompletion> completions_;
  PresentationFlags flags_;
};

void Presenter::on_global(void* data, wl_registry* registry, std::uint32_t name,
                          const char* interface, std::uint32_t /*version*/) {
  auto* self = static_cast<Presenter*>(data);
  if (std::strcmp(interface, wp_presentation_interface.name) == 0) {
    self->presentation_ = static_cast<wp_presentation*>(
        wl_registry_bind(registry, name, &wp_presentation_interface, 1));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  }
}

std::optional<std::string> Presenter::init() {
  static const wl_registry_listener registry_listener{on_global, on_global_remove};
  static const wp_presentation_listener presentation_listener{on_clock_id};
  queue_ = wl_display_create_queue(display_);
  display_wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
  surface_wrapper_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface_));
  if (queue_ == nullptr || display_wrapper_ == nullptr || surface_wrapper_ == nullptr) {
    return "the Wayland connection could not be shared with SDL";
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display_wrapper_), queue_);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(surface_wrapper_), queue_);
  registry_ = wl_display_get_registry(display_wrapper_);
  wl_registry_add_listener(registry_, &registry_listener, this);
  wl_display_roundtrip_queue(display_, queue_);
  if (presentation_ == nullptr) {
    return "the Wayland compositor has no presentation-time protocol (wp_presentation)";
  }
  if (shm_ == nullptr) {
    return "the Wayland compositor has no shared-memory buffers (wl_shm)";
  }
  wp_presentation_add_listener(presentation_, &presentation_listener, this);
  wl_display_roundtrip_queue(display_, queue_);  // the clock's id
  const auto& palette = vga_palette();
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    colours_[i] = opaque | static_cast<std::uint32_t>(palette[i].r) << 16 |
                  static_cast<std::uint32_t>(palette[i].g) << 8 | palette[i].b;
  }
  if (!make_buffers()) {
    return "the shared-memory buffers for the window could not be made";
  }
  if (wl_display_get_error(display_) != 0) {
    return "the Wayland connection failed while the presenter was set up";
  }
  return std::nullopt;
}

// The buffers, each the size of the window's surface, in one shared-memory
// pool; the staging image likewise, all black.
bool Presenter::make_buffers() {
  const int w = place_.width, h = place_.height;
  const std::size_t one = static_cast<std::size_t>(w) * h * sizeof(std::uint32_t);
  staging_.assign(static_cast<std::size_t>(w) * h, opaque);
  const int fd = ::memfd_create("rsvp-frames", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(one * buffer_count)) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    return false;
  }
  pool_bytes_ = one * buffer_count;
  pool_memory_ = ::mmap(nullptr, pool_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pool_memory_ == MAP_FAILED) {
    pool_memory_ = nullptr;
    ::close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(pool_bytes_));
  ::close(fd);
  static const wl_buffer_listener buffer_listener{on_release};
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    Buffer& b = buffers_[i];
    b.pixels = static_cast<std::uint32_t*>(pool_memory_) + i * (one / sizeof(std::uint32_t));
    b.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(i * one), w, h, w * 4,
                                         WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(b.buffer, &buffer_listener, &b);
    b.busy = false;
    b.stale = whole_screen;
    b.marker_stale = true;
    std::fill_n(b.pixels, staging_.size(), opaque);
  }
  wl_shm_pool_destroy(pool);
  return true;
}

void Presenter::free_buffers() {
  for (Buffer& b : buffers_) {
    if (b.buffer != nullptr) {
      wl_buffer_destroy(b.buffer);
      b.buffer = nullptr;
    }
  }
  if (pool_memory_ != nullptr) {
    ::munmap(pool_memory_, pool_bytes_);
    pool_memory_ = nullptr;
  }
}

// Every object made on the presenter's queue goes before the queue, so that
// nothing the compositor still sends can reach it.
Presenter::~Presenter() {
  if (feedback_ != nullptr) {
    wp_presentation_feedback_destroy(feedback_);
    delete feedback_data_;
  }
  free_buffers();
  if (presentation_ != nullptr) {
    wp_presentation_destroy(presentation_);
  }
  if (shm_ != nullptr) {
    wl_shm_destroy(shm_);
  }
  if (registry_ != nullptr) {
    wl_registry_destroy(registry_);
  }
  if (surface_wrapper_ != nullptr) {
    wl_proxy_wrapper_destroy(surface_wrapper_);
  }
  if (display_wrapper_ != nullptr) {
    wl_proxy_wrapper_destroy(display_wrapper_);
  }
  if (queue_ != nullptr) {
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
  }
}

void Presenter::move_to(const WaylandPlacement& placement) {
  const bool resized = placement.width != place_.width || placement.height != place_.height;
  place_ = placement;
  if (resized) {
    free_buffers();
    make_buffers();
  }
  std::fill(staging_.begin(), staging_.end(), opaque);
  for (Buffer& b : buffers_) {
    std::fill_n(b.pixels, staging_.size(), opaque);
    b.stale = whole_screen;
    b.marker_stale = true;
  }
}

Rect Presenter::marker_square() const {
  const Rect& m = place_.marker;
  if (m.empty()) {
    return {};
  }
  const int x0 = std::max(0, place_.origin_x + m.x), y0 = std::max(0, place_.origin_y + m.y);
  const int x1 = std::min(place_.width, place_.origin_x + m.x + m.w);
  const int y1 = std::min(place_.height, place_.origin_y + m.y + m.h);
  return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

void Presenter::stage_marker(bool lit) {
  const Rect m = marker_square();
  for (int y = m.y; y < m.y + m.h; ++y) {
    std::fill_n(staging_.data() + static_cast<std::size_t>(y) * place_.width + m.x, m.w,
                colours_[lit ? white : black]);
  }
  for (Buffer& b : buffers_) {
    b.marker_stale = true;
  }
}

// The window always holds the whole scaled screen (the window's placement
// sees to it).
void Presenter::stage(const Frame& image, const Rect& changed) {
  const int s = place_.scale;
  const int w = place_.width;
  const Rect r = changed.clipped();
  for (int y = r.y; y < r.y + r.h; ++y) {
    std::uint32_t* const first = staging_.data() +
                                 static_cast<std::size_t>(place_.origin_y + y * s) * w +
                                 place_.origin_x + static_cast<std::size_t>(r.x) * s;
    std::uint32_t* p = first;
    for (int x = r.x; x < r.x + r.w; ++x) {
      p = std::fill_n(p, s, colours_[image.at(x, y) & 15]);
    }
    for (int k = 1; k < s; ++k) {
      std::copy_n(first, r.w * s, first + static_cast<std::size_t>(k) * w);
    }
  }
  for (Buffer& b : buffers_) {
    b.stale = b.stale.united(r);
  }
}

// Copies the buffer's stale rectangle of the screen, and the marker's square
// when it changed, from the staging image.
void Presenter::copy_stale(Buffer& b) {
  const int s = place_.scale;
  const int w = place_.width;
  for (int y = b.stale.y * s; y < (b.stale.y + b.stale.h) * s; ++y) {
    const std::size_t at = static_cast<std::size_t>(place_.origin_y + y) * w + place_.origin_x +
                           static_cast<std::size_t>(b.stale.x) * s;
    std::copy_n(staging_.data() + at, b.stale.w * s, b.pixels + at);
  }
  const Rect m = b.marker_stale ? marker_square() : Rect{};
  for (int y = m.y; y < m.y + m.h; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w + m.x;
    std::copy_n(staging_.data() + at, m.w, b.pixels + at);
  }
}

// The next buffer in turn once the compositor has released it; one still held
// after a second (a compositor that keeps it) is taken anyway.
Buffer& Presenter::idle_buffer() {
  Buffer& b = buffers_[next_buffer_];
  next_buffer_ = (next_buffer_ + 1) % buffers_.size();
  const std::int64_t give_up = clock::monotonic_raw_ns() + 1'000'000'000;
  while (b.busy && clock::monotonic_raw_ns() < give_up && wl_display_get_error(display_) == 0) {
    pump(10);
  }
  return b;
}

void Presenter::commit(Carries carries) {
  static const wp_presentation_feedback_listener feedback_listener{on_sync_output, on_presented,
                                                                   on_discarded};
  if (carries != Carries::tick) {
    Buffer& b = idle_buffer();
    const int s = place_.scale;
    copy_stale(b);
    wl_surface_attach(surface_, b.buffer, 0, 0);
    wl_surface_damage_buffer(surface_, place_.origin_x + b.stale.x * s,
                             place_.origin_y + b.stale.y * s, b.stale.w * s, b.stale.h * s);
    if (const Rect m = marker_square(); b.marker_stale && !m.empty()) {
      wl_surface_damage_buffer(surface_, m.x, m.y, m.w, m.h);
    }
    b.stale = {};
    b.marker_stale = false;
    b.busy = true;
  }
  struct wp_presentation_feedback* f = wp_presentation_feedback(presentation_, surface_wrapper_);
  feedback_data_ = new Feedback{this, carries};
  wp_presentation_feedback_add_listener(f, &feedback_listener, feedback_data_);
  feedback_ = f;
  wl_surface_commit(surface_);
  wl_display_flush(display_);
  in_flight_ = true;
}

// With no commit in flight: the staged image when its target frame is the
// next, else a tick while anything is outstanding.
void Presenter::advance() {
  if (in_flight_) {
    return;
  }
  if (show_) {
    show_ = false;
    commit(Carries::shown);
  } else if (image_ && (*image_ == 0 || last_seq_ < 0 || *image_ <= last_seq_ + 1)) {
    image_.reset();
    commit(Carries::image);
  } else if (image_ || !notifies_.empty() || current_wanted_) {
    commit(Carries::tick);
  }
}

void Presenter::on_presented(void* data, struct wp_presentation_feedback* f,
                             std::uint32_t tv_sec_hi, std::uint32_t tv_sec_lo,
                             std::uint32_t tv_nsec, std::uint32_t refresh_ns, std::uint32_t seq_hi,
                             std::uint32_t seq_lo, std::uint32_t flags) {
  auto* fb = static_cast<Feedback*>(data);
  Presenter* self = fb->self;
  const Carries carries = fb->carries;
  delete fb;
  wp_presentation_feedback_destroy(f);
  const std::int64_t t_ns =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(tv_sec_hi) << 32 | tv_sec_lo) *
                                1'000'000'000ull) +
      tv_nsec;
  const auto seq = static_cast<std::int64_t>(static_cast<std::uint64_t>(seq_hi) << 32 | seq_lo);
  self->refresh_ns_ = refresh_ns;
  const std::int64_t ust_ns = raw_ns_of(self->clock_, t_ns);
  self->presented(carries, self->frame_count(seq, ust_ns), ust_ns, flags);
}

void Presenter::on_discarded(void* data, struct wp_presentation_feedback* f) {
  auto* fb = static_cast<Feedback*>(data);
  Presenter* self = fb->self;
  const Carries carries = fb->carries;
  delete fb;
  wp_presentation_feedback_destroy(f);
  self->discarded(carries);
}

std::int64_t Presenter::frame_count(std::int64_t seq, std::int64_t ust_ns) {
  flags_.compositor_counts = seq != 0;
  return presented_frame_count(seq, ust_ns, last_seq_, last_ust_ns_, refresh_ns_);
}

void Presenter::presented(Carries carries, std::int64_t seq, std::int64_t ust_ns,
                          std::uint32_t flags) {
  in_flight_ = false;
  feedback_ = nullptr;
  feedback_data_ = nullptr;
  last_seq_ = seq;
  last_ust_ns_ = ust_ns;
  flags_.vsync &= (flags & WP_PRESENTATION_FEEDBACK_KIND_VSYNC) != 0;
  flags_.hw_clock &= (flags & WP_PRESENTATION_FEEDBACK_KIND_HW_CLOCK) != 0;
  flags_.hw_completion &= (flags & WP_PRESENTATION_FEEDBACK_KIND_HW_COMPLETION) != 0;
  flags_.zero_copy &= (flags & WP_PRESENTATION_FEEDBACK_KIND_ZERO_COPY) != 0;
  ++flags_.frames;
  if (carries == Carries::image) {
    const bool flipped = (flags & WP_PRESENTATION_FEEDBACK_KIND_ZERO_COPY) != 0;
    completions_.push_back(
        {seq, ust_ns, flipped ? clock::PresentMode::flip : clock::PresentMode::copy});
  }
  while (!notifies_.empty() && notifies_.front() <= seq) {
    completions_.push_back({seq, ust_ns, clock::PresentMode::notify});
    notifies_.pop_front();
  }
  if (current_wanted_) {
    current_ = clock::FrameCompletion{seq, ust_ns, clock::PresentMode::notify};
    current_wanted_ = false;
  }
  advance();
}

// A commit that was never shown: an image is a skip, reported at the frame
// after the last one counted.
void Presenter::discarded(Carries carries) {
  in_flight_ = false;
  feedback_ = nullptr;
  feedback_data_ = nullptr;
  if (carries == Carries::image) {
    completions_.push_back({last_seq_ + 1, last_ust_ns_ + refresh_ns_, clock::PresentMode::skip});
  }
  advance();
}

// Reads what the compositor has sent into this presenter's queue and handles
// it, waiting at most `timeout_ms` for something to read.
void Presenter::pump(int timeout_ms) {
  while (wl_display_prepare_read_queue(display_, queue_) != 0) {
    wl_display_dispatch_queue_pending(display_, queue_);
  }
  wl_display_flush(display_);
  pollfd p{wl_display_get_fd(display_), POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN) != 0) {
    wl_display_read_events(display_);
  } else {
    wl_display_cancel_read(display_);
  }
  wl_display_dispatch_queue_pending(display_, queue_);
}

void Presenter::service() {
  if (wl_display_get_error(display_) == 0) {
    pump(0);
  }
}

void Presenter::show_now() {
  show_ = true;
  advance();
  pump(0);
}

void Presenter::present_at(std::int64_t target_msc) {
  image_ = target_msc;
  advance();
}

void Presenter::notify_at(std::int64_t target_msc) {
  notifies_.push_back(target_msc);
  std::sort(notifies_.begin(), notifies_.end());
  advance();
}

std::optional<clock::FrameCompletion> Presenter::poll_completion() {
  if (wl_display_get_error(display_) == 0) {
    pump(0);
  }
  return clock::take_oldest(completions_);
}

// The next frame the compositor presents, with its time: Wayland tells the
// frame count only of what it presents.
clock::FrameCompletion Presenter::current() {
  current_wanted_ = true;
  current_.reset();
  advance();
  const std::int64_t give_up = clock::monotonic_raw_ns() + answer_wait_ms * 1'000'000ll;
  while (!current_ && wl_display_get_error(display_) == 0 && clock::monotonic_raw_ns() < give_up) {
    pump(10);
  }
  current_wanted_ = false;
  if (!current_) {
    throw clock::FrameClockStopped("the Wayland compositor presented no frame when asked");
  }
  return *current_;
}

void on_seat_global(void* data, wl_registry* /*registry*/, std::uint32_t /*name*/,
                    const char* interface, std::uint32_t /*version*/) {
  *static_cast<bool*>(data) |= std::strcmp(interface, "wl_seat") == 0;
}
void on_seat_global_remove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

}  // namespace

std::int64_t presented_frame_count(std::int64_t seq, std::int64_t ust_ns, std::int64_t last_msc,
                                   std::int64_t last_ust_ns, std::int64_t refresh_ns) {
  if (seq != 0) {
    return seq;
  }
  if (last_msc < 0 || refresh_ns <= 0) {
    return last_msc + 1;
  }
  const double periods =
      static_cast<double>(ust_ns - last_ust_ns) / static_cast<double>(refresh_ns);
  return last_msc + std::max<std::int64_t>(1, std::llround(periods));
}

base::Result<std::unique_ptr<WaylandPresenter>> WaylandPresenter::open(
    wl_display* display, wl_surface* surface, const WaylandPlacement& placement) {
  auto p = std::make_unique<Presenter>(display, surface, placement);
  if (auto refused = p->init()) {
    return base::Failure{*refused};
  }
  return std::unique_ptr<WaylandPresenter>(std::move(p));
}

std::optional<std::string> wayland_compositor_problem() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    return "no Wayland compositor answers at WAYLAND_DISPLAY";
  }
  static const wl_registry_listener listener{on_seat_global, on_seat_global_remove};
  bool seat = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &seat);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!seat) {
    return "the Wayland compositor offers no seat (no keyboard), without which SDL's Wayland "
           "driver cannot open a window";
  }
  return std::nullopt;
}

}  // namespace rsvp::pc
