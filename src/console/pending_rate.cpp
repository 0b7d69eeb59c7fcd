// Stand-in for what the runner calls in work still to come: the console's config command.
#include "console.h"

void run_config(const char*) {}
