// Stand-ins for the cartridge browser's entry and the draw timing
// of the screen composition, until the work that owns them lands.
#include "shell.h"

int32_t tesk_main_draws = 0;
int32_t tesk_main_draw_t0 = 0;

void trovia_enter() {}
