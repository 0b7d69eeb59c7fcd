// Stand-in for recording the mixed sound, until the recording work lands.
#include "sound.h"

void tesk_audio_rec() {}
tbuffer* tesk_audio_end() {
    return nullptr;
}
