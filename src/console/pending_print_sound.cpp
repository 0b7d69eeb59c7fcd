// Placeholders until the sound engine's effect control lands: then the channel query is
// tesk_get_qubi6_channel_sfx, and playing releases a held audio pause when no cartridge
// runs and calls tesk_play_sfx_ex (effect, 0, 0, ram cart, -1).
#include "print_sound.h"

const sfx_record* print_channel_sfx(int32_t channel) {
    return nullptr;
}

void print_play_sfx(const sfx_record* effect) {}
