// Must not build: the session layer sits below the tools, which use it.
#include "tools/simulate/session.h"
