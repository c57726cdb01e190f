// The program's version: what `git describe` said when it was built, or the
// project's version where it was built outside a git repository. The one
// source of it: `rsvp --version` and every session record (a run's and
// simulate's) say this.
#pragma once

namespace rsvp::session {

const char* version();

}  // namespace rsvp::session
