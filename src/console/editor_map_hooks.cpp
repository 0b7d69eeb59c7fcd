// The map editor's hooks that the runner and the shell call: the player carries no map
// editor, so they do nothing.
#include "console.h"

void map_deselect(dbmp* selection) {}
