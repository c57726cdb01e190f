// Must not build: the study needs the experiment's records, not a session.
#include "session/session.h"
