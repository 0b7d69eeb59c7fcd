// The sound engine: the mixer on the audio thread, the console's synthesiser, sound
// effects and songs, framework sounds, music streams and fades.
#pragma once

#include "tesk.h"
#include "sound_records.h"

struct qubi6_cart;

// Clear every mixer channel playing this effect (null: every channel not of a song).
void tesk_stop_sfx(sfx_record* effect);
// Clear every song channel of this cartridge (null: every song channel).
void tesk_stop_qubi6_song(qubi6_cart* cart);
