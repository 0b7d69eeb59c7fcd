// The music stream (a module played by the stream's player and added to the mix) and the
// recording of the mixed output. The main thread changes the player and the recording only
// under the audio lock.
#include "sound.h"

#include <algorithm>

xm_playstate ps0;
tmusic* tesk_current_music = nullptr;

static constexpr uint32_t RECORDING_CAPACITY = 352000;

// The stream is silent until the next tmusic_play.
static void stop_stream() {
    tesk_lock_audio();
    sound_store(ps0.playing, 0);
    ps0.module = nullptr;
    tesk_unlock_audio();
}

tmusic* tesk_create_music() {
    return static_cast<tmusic*>(tesk_calloc(sizeof(tmusic)));
}

void tesk_destroy_music(tmusic* music) {
    if (!music) return;
    if (music == tesk_current_music) {
        tesk_lock_audio();
        stop_stream();
        tesk_current_music = nullptr;
        tesk_unlock_audio();
    }
    tesk_destroy_xm(music->module);
    tesk_free(music);
}

// Drops the music's module (stopping the stream first when it plays it) and takes a new one.
static int replace_module(tmusic* music, txm* module) {
    if (music == tesk_current_music) stop_stream();
    tesk_destroy_xm(music->module);
    music->module = module;
    return module ? 0 : 1;
}

int tmusic_load(tmusic* music, const char* path) {
    if (!music) return 1;
    return replace_module(music, tesk_load_xm(path));
}

int tmusic_load_from_file(tmusic* music, tbuffer* stream) {
    if (!music || !stream) return 1;
    return replace_module(music, tesk_load_xm_from_file(stream));
}

void tmusic_play(tmusic* music, int32_t fade_ms, int32_t position, int32_t loop) {
    if (!music || !music->module) return;
    // The player is set up under the lock too: the mixer then never sees it half made.
    tesk_lock_audio();
    stop_stream();
    tesk_mix_xm_init(music->module, &ps0, 22050);
    ps0.position = std::clamp(position, 0, std::max(music->module->song_length - 1, 0));
    start_music_fade(fade_vol, 0x10000, fade_ms);
    tesk_update_music_fading();
    ps0.loop = loop;
    sound_store(ps0.playing, 1);
    tesk_current_music = music;
    tesk_unlock_audio();
}

void disable_music(tmusic* music) {
    if (!music || music == tesk_current_music) stop_stream();
}

tmusic* tesk_get_current_music() {
    return tesk_current_music;
}

xm_playstate* tesk_get_xm_playstate() {
    return &ps0;
}

// ---- recording ----

void tesk_audio_rec() {
    tesk_lock_audio();
    if (!tesk_audio_buffer) tesk_audio_buffer = tesk_create_buffer(RECORDING_CAPACITY);
    if (tesk_audio_buffer) {
        tesk_audio_buffer->length = 0;
        tesk_audio_buffer->position = 0;
        std::atomic_ref<int32_t>(tesk_state.recording).store(1, std::memory_order_release);
    }
    tesk_unlock_audio();
}

tbuffer* tesk_audio_end() {
    if (!sound_load(tesk_state.recording)) return nullptr;
    tesk_lock_audio();
    sound_store(tesk_state.recording, 0);
    tesk_unlock_audio();
    return tesk_audio_buffer;
}
