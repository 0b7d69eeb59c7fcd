// Placeholders until sound-effect and song control arrive: nothing plays yet, so there
// is no channel to clear.
#include "sound.h"

void tesk_stop_sfx(sfx_record* effect) {}
void tesk_stop_qubi6_song(qubi6_cart* cart) {}
