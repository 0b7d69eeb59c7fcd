// Stand-ins for what the runner and the rate-limit reset call in work still to come:
// printh's rate limits and the console's config command.
#include "console.h"

void reset_printh_rate_limit() {}

void run_config(const char*) {}
