// The web build's backends: headless (the run under Node) and the page.
#include "pc/backends/registry.h"

namespace rsvp::pc {

namespace {

const BackendEntry registry[] = {
    {"headless", "no window: keys from a key script or a simulated participant",
     make_headless_backend},
};

}  // namespace

std::span<const BackendEntry> backend_registry() {
  return registry;
}

}  // namespace rsvp::pc
