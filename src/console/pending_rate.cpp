// Stand-ins for what the runner and the rate-limit reset call in work still to come:
// the console's config command.
#include "console.h"

void run_config(const char*) {}
