// What the framework asks of the sound engine, and the sound records that pod files
// carry. The sound library implements these.
#pragma once

#include <cstdint>

struct tbuffer;

// A sound record as pod files carry it; the sound library fills it and plays it.
struct tsound {
    int32_t length;
    int32_t bits;
    int32_t frequency;
    int32_t channels;
    void* data;
    int16_t* samples;
    int32_t looping;
    int32_t volume;
    int32_t channel;
};

struct tsynth_param {
    int32_t base;
    int32_t value;
    int32_t source;
    int32_t mode;
};

struct tsynth_node {
    int32_t kind;
    int32_t type;
    int32_t flags;
    tsynth_param params[16];
    int8_t table[64];
    int32_t table_length;
    int32_t* buffer;
    int32_t spare;
};

// The node pool is fixed in size: 32 nodes, each with 16 parameters and a 64-entry signed table. A
// synth therefore takes the same room however many nodes it uses, and tesk_serialise_synth writes
// it as a pod file's synth chunk.
struct tsynth {
    int32_t length;
    int32_t seed;
    tsynth_node nodes[32];
    tsound* sound;
    int32_t generating;
    int32_t current_node;
    int32_t result_node;
};

// Only declared here, so callers hold music by pointer and reach it through tmusic_stop.
struct tmusic;

extern int32_t tesk_sound_inited;

int tesk_sound_init(int32_t rate, int32_t channels);
int tesk_sound_exit();
void tesk_mixer_callback(void* user, uint8_t* out, int length);
void tesk_lock_audio();
void tesk_unlock_audio();
void tesk_set_sound_volume(int32_t volume);
void tesk_set_music_volume(int32_t volume);
int tmusic_stop(tmusic* music, int32_t fade_ms);
int tesk_update_music_fading();

// Pairs with tesk_destroy_sound, which ends the life of each record made here.
tsound* tesk_create_sound(int32_t samples, int32_t bits);
void tesk_destroy_sound(tsound* sound);
void* tesk_sound_lock(tsound* sound);
void tesk_sound_release(tsound* sound);
void tsound_set_frequency(tsound* sound, int32_t frequency);

tsynth* tesk_create_synth(int32_t length);
void tesk_destroy_synth(tsynth* synth);
// Writes the synth chunk of a pod file.
void tesk_serialise_synth(tsynth* synth, tbuffer* stream);
