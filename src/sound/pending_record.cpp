// Stand-in for starting a recording of the mixed sound, until the recording work lands.
#include "sound.h"

void tesk_audio_rec() {}
