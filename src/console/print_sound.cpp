// The print engine's sound command on the sound engine: the effects the console channels
// play, and starting an effect of the console's cartridge object.
#include "print_sound.h"
#include "sound.h"

const sfx_record* print_channel_sfx(int32_t channel) {
    return tesk_get_qubi6_channel_sfx(channel);
}

void print_play_sfx(const sfx_record* effect) {
    if (effect && qstate.ram_cart) tesk_play_sfx_ex(effect, 0, 0, qstate.ram_cart, -1);
}
