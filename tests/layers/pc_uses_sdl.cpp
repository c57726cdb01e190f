// Must not build: SDL belongs to the backends alone.
#include <SDL.h>
