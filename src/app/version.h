// The program's version: what `git describe` said when it was built, or the
// project's version where it was built outside a git repository.
#pragma once

namespace rsvp::app {

const char* version();

}  // namespace rsvp::app
