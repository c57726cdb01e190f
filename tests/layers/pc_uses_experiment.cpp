// Must not build: the PC layer sees nothing of the experiment.
#include "experiment/run_abort.h"
