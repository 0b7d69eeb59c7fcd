// Stand-ins for what the frame update and the screen composition call, until the
// work that owns them lands: the cartridge browser.
#include "shell.h"

void trovia_update() {}
void trovia_draw(tbitmap*) {}
