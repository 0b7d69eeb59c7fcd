// Placeholders until the music stream arrives: no module ever plays.
#include "sound.h"

#include <cstring>

int32_t tesk_xm_stream_active() {
    return 0;
}
void tesk_stop_xm_stream() {}
void tesk_render_xm_stream(int16_t* out, int n) {
    memset(out, 0, (size_t)n * sizeof(int16_t));
}
