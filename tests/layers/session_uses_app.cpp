// Must not build: the session layer sits below the program, which uses it.
#include "app/program.h"
