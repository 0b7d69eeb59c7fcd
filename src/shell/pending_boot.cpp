// Stand-in for the cartridge browser's entry, until the work that owns it lands.
#include "shell.h"

void trovia_enter() {}
