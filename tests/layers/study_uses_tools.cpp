// Must not build: the study sits below the tools that serve and export it.
#include "tools/serve/serve.h"
