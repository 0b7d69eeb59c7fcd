// The audio device, opened for the sound engine's mixer callback, and the nested audio lock.
#include "host.h"

// Counts nested locks. Only the step from 0 to 1 takes the host lock and only the step from 1 to 0
// releases it.
int32_t tesk_audio_is_locked = 0;

static void sdl_mixer_callback(void* user, Uint8* out, int length) {
    tesk_mixer_callback(user, out, length);
}

static void log_audio_drivers() {
    int n = SDL_GetNumAudioDrivers();
    if (n <= 0) {
        tesk_debug("No built-in audio drivers\n");
    } else {
        tesk_debug("Built-in audio drivers:");
        for (int i = 0; i < n; i++)
            tesk_debugf(" %d %s", i, SDL_GetAudioDriver(i));
        tesk_debug("\n");
    }
    const char* current = SDL_GetCurrentAudioDriver();
    tesk_debugf("Current audio driver: %s\n", current ? current : "(none)");
}

int tesk_sound_init_plat(int32_t rate, int32_t channels) {
    // A mix_buffer_size of 0 leaves audio off and skips the volume settings as well.
    if (tconfig.mix_buffer_size == 0) return 0;
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    int failed = SDL_Init(SDL_INIT_AUDIO);
    tesk_debug("tesk_sound_init\n");
    if (failed == 0) {
        tesk_debug("SDL_INIT_AUDIO ok\n");
        SDL_AudioSpec want = {};
        want.freq = rate;
        want.format = AUDIO_S16LSB;
        want.channels = (Uint8)channels;
        want.samples = (Uint16)tconfig.mix_buffer_size;
        want.callback = sdl_mixer_callback;
        // The reported frequency and channel count are read from want afterwards, and each falls
        // back to the requested value when it is zero.
        if (SDL_OpenAudio(&want, nullptr) != 0) {
            tesk_debug("SDL_OpenAudio failed\n");
            tesk_debugf(" %s\n", SDL_GetError());
        } else {
            tesk_debug("SDL_OpenAudio ok\n");
            tesk_state.audio_freq_got = (uint32_t)(want.freq ? want.freq : rate);
            tesk_state.audio_channels_got = (uint32_t)(want.channels ? want.channels : channels);
            tesk_debugf(" freq:%d\n channels:%d\n", (int)tesk_state.audio_freq_got,
                        (int)tesk_state.audio_channels_got);
            // Unpausing starts the mixer callbacks. tesk_sound_inited is set only on this path.
            SDL_PauseAudio(0);
            tesk_sound_inited = 1;
        }
        log_audio_drivers();
    }
    // The volumes are applied even when the device failed to open, and every path returns 0.
    tesk_set_sound_volume(tconfig.sound_volume);
    tesk_set_music_volume(tconfig.music_volume);
    return 0;
}

int tesk_sound_exit_plat() {
    return 0;
}

void tesk_lock_audio_plat() {
    // Takes the host lock only for the outermost call. Every call must be paired with
    // tesk_unlock_audio_plat.
    if (tesk_audio_is_locked == 0) host.lock_audio();
    tesk_audio_is_locked++;
}

void tesk_unlock_audio_plat() {
    if (tesk_audio_is_locked <= 0) {
        // An unmatched unlock would make the next lock skip the device lock.
        tesk_debug("tesk_unlock_audio: not locked\n");
        return;
    }
    // The host lock is released only when the outermost lock is undone.
    if (--tesk_audio_is_locked == 0) host.unlock_audio();
}
