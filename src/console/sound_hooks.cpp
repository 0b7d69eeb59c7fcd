// What the sound engine reads of the console: the audio registers 0x5f40-0x5f43, the
// sound tables of a cartridge object and the music channel mask, handed over as hooks
// because the console lies above the sound library.
#include "console.h"
#include "sound.h"

// On the audio thread.
static int32_t read_audio_fx(int32_t reg) {
    return sound_load(qstate.audio_fx[reg & 3]);
}

static cart_sound_tables cart_tables(qubi6_cart* cart) {
    if (!cart) return {};
    return {cart->sfx, cart->patterns, cart->pattern_flags};
}

// On the main thread: the console channels a playing song keeps for itself.
static int32_t music_mask() {
    return qstate.music_channel_mask;
}

void install_console_sound_hooks() {
    tesk_set_audio_fx_func(read_audio_fx);
    tesk_set_cart_sound_func(cart_tables);
    tesk_set_music_mask_func(music_mask);
}
