// A stand-in for the console's config command, which the runner calls, until its own
// work lands.
#include "console.h"

void run_config(const char*) {}
