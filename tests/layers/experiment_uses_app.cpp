// Must not build: the experiment sees nothing of the program above it.
#include "app/program.h"
