#include "app/version.h"

#include "rsvp_version.h"  // generated at build time

namespace rsvp::app {

const char* version() {
  return RSVP_VERSION;
}

}  // namespace rsvp::app
