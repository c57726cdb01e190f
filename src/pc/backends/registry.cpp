#include "pc/backends/registry.h"

#include <stdexcept>

namespace rsvp::pc {

std::unique_ptr<Backend> make_headless_backend(const BackendSettings& s) {
  if (s.key_source != nullptr) {
    return std::make_unique<HeadlessBackend>(*s.key_source, s.snapshots);
  }
  return std::make_unique<HeadlessBackend>(s.keys, s.snapshots);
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
