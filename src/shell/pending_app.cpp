// Stand-ins for the editor bitmaps and the sprite sheet's undo step before a dropped
// image, until the editor work that owns them lands.
#include "shell.h"

void create_dbmp(int32_t n, int32_t w, int32_t h) {}
void backup_gfx() {}
