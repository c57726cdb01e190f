#include "session/version.h"

#include "rsvp_version.h"  // generated at build time

namespace rsvp::session {

const char* version() {
  return RSVP_VERSION;
}

}  // namespace rsvp::session
