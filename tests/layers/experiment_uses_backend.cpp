// Must not build: the experiment makes no backend; the program does.
#include "pc/backends/headless.h"
