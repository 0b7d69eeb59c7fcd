// The sound engine: the mixer on the audio thread, the console's synthesiser, sound
// effects and songs, framework sounds, music streams and fades.
#pragma once

#include "tesk.h"
#include "sound_records.h"
