// What the print engine's sound command asks of the sound engine: which effect a console
// channel plays, and starting an effect of the console's cartridge object.
#pragma once

#include "console.h"

const sfx_record* print_channel_sfx(int32_t channel);
void print_play_sfx(const sfx_record* effect);
