// The base sees std and POSIX only: the clock's header must not be found.
#include "clock/clock.h"
