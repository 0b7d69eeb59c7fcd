// The application shell: the application callbacks, the console's settings and
// options, the boot sequence, machine modes and cartridge storage.
#pragma once

#include "tesk.h"

// The program's entry: hands the command line to the framework's main loop.
int qubi6_main(int argc, char** argv);

int qubi6_load_config(const char* line);
int qubi6_save_config(tbuffer* stream);
