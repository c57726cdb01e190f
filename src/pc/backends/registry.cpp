#include "pc/backends/registry.h"

#include <stdexcept>

namespace rsvp::pc {

namespace {

std::unique_ptr<Backend> make_headless(const BackendSettings& s) {
  if (s.key_source != nullptr) {
    return std::make_unique<HeadlessBackend>(*s.key_source, s.snapshots);
  }
  return std::make_unique<HeadlessBackend>(s.keys, s.snapshots);
}

std::unique_ptr<Backend> make_window(const BackendSettings& s) {
  return make_sdl_backend(s.window);
}

const BackendEntry registry[] = {
    {"headless", "no window: keys from a key script or a simulated participant", make_headless},
    {"window", "the participant's SDL2 window", make_window},
};

}  // namespace

std::span<const BackendEntry> backend_registry() {
  return registry;
}

std::unique_ptr<Backend> make_backend(std::string_view name, const BackendSettings& settings) {
  std::string known;
  for (const BackendEntry& entry : backend_registry()) {
    if (name == entry.name) {
      return entry.make(settings);
    }
    known += (known.empty() ? "" : ", ") + std::string(entry.name);
  }
  throw std::invalid_argument("unknown backend " + std::string(name) + " (known: " + known + ")");
}

}  // namespace rsvp::pc
