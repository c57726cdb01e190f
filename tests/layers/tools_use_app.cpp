// Must not build: the tools sit beside the program and see nothing of it.
#include "app/commands.h"
