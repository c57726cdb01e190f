// Must not build: the experiment knows nothing of how a session is assembled.
#include "session/session.h"
