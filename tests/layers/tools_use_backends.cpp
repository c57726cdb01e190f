// Must not build: the tools reach the backends only through the session layer.
#include "pc/backends/headless.h"
