// The music fade: one linear volume ramp shared by the music stream and the console's
// songs; a fade that reaches silence stops both.
#include "sound.h"

#include <algorithm>

// fade_vol is read by the audio thread and written under the audio lock; the others
// belong to the main thread.
int32_t fade_vol = 0;
int32_t fade0 = 0;
int32_t fade1 = 0;
int32_t fade_start_t = 0;
int32_t fade_len = 0;

void start_music_fade(int32_t from, int32_t to, int32_t ms) {
    fade0 = from;
    fade1 = to;
    fade_start_t = tesk_get_time();
    fade_len = ms;
}

int tesk_update_music_fading() {
    tesk_lock_audio();
    if (fade_vol != fade1) {
        int64_t t = (int64_t)tesk_get_time() - fade_start_t;
        if (fade_len != 0 && t < fade_len) {
            int64_t v = (((int64_t)fade_len - t) * fade0 + t * fade1) / fade_len;
            fade_vol = (int32_t)std::clamp<int64_t>(v, 0, 0x10000);
            tesk_unlock_audio();
            return 0;
        }
        fade_vol = fade1;
    }
    if (fade_vol == 0) {
        sound_store(ps0.playing, 0);
        tesk_stop_qubi6_song(nullptr);
    }
    tesk_unlock_audio();
    return 0;
}

// The music argument is not used: every stream and song fades together.
int tmusic_stop(tmusic* music, int32_t fade_ms) {
    start_music_fade(fade_vol, 0, fade_ms);
    tesk_update_music_fading();
    return 0;
}

// Whether the stream has a module to play and plays it.
static bool stream_playing() {
    return tesk_current_music && ps0.module && sound_load(ps0.playing);
}

int32_t tesk_music_is_playing() {
    if (tesk_qubi6_song_is_playing(nullptr) != -1) return 1;
    return stream_playing() && (fade_vol != 0 || fade1 != 0);
}

// 1 while the fade rises, 2 while it falls, else 0.
static int32_t fade_direction() {
    if (fade1 > 0 && fade_vol < fade1) return 1;
    if (fade1 == 0 && fade_vol > 0) return 2;
    return 0;
}

int32_t tesk_music_get_fading_state() {
    if (tesk_qubi6_song_is_playing(nullptr) != -1) return fade_direction();
    if (!stream_playing() || (fade_vol == 0 && fade1 == 0)) return 0;
    return fade_direction();
}
