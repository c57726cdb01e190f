// The native build's backends: headless and the SDL2 window.
#include "pc/backends/registry.h"

namespace rsvp::pc {

namespace {

std::unique_ptr<Backend> make_window(const BackendSettings& s) {
  return make_sdl_backend(s.window);
}

const BackendEntry registry[] = {
    {"headless", "no window: keys from a key script or a simulated participant",
     make_headless_backend},
    {"window", "the participant's SDL2 window", make_window},
};

}  // namespace

const char* const participant_backend = "window";

std::span<const BackendEntry> backend_registry() {
  return registry;
}

}  // namespace rsvp::pc
