// Must not build: the clock sees nothing of the PC.
#include "pc/pc.h"
