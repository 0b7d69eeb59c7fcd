// The sound engine: the mixer on the audio thread, the console's synthesiser, sound
// effects and songs, framework sounds, music streams and fades.
#pragma once

#include "tesk.h"
#include "sound_records.h"

#include <atomic>

// ---- words shared with the audio thread ----

// The main thread may store these words while the mixer reads them (console memory, the
// pause and recording flags, the sound tables): every such access is a relaxed atomic.
inline int32_t sound_load(const int32_t& word) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(word)).load(std::memory_order_relaxed);
}
inline uint32_t sound_load(const uint32_t& word) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_relaxed);
}
inline void sound_store(int32_t& word, int32_t value) {
    std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}
inline void sound_store(uint32_t& word, uint32_t value) {
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
}
// A volume word (sound or music, 256 = unity) as the sound is made with it: a switch or a
// caller may leave it anywhere, and a level above 256 would wrap the samples.
inline int32_t sound_level(const int32_t& word) {
    int32_t v = sound_load(word);
    return v < 0 ? 0 : v > 256 ? 256 : v;
}

// ---- hooks into the console ----

// The audio registers 0x5f40..0x5f43 live in console memory, above this library: the
// console installs a reader (reg 0..3, safe to call on the audio thread). Without one
// the registers read 0.
typedef int32_t (*tesk_audio_fx_hook)(int32_t reg);
void tesk_set_audio_fx_func(tesk_audio_fx_hook hook);
int32_t tesk_audio_fx(int32_t reg);

// The sound tables of a cartridge object (64 effects, 64 patterns, 64 flag masks). The
// object's record belongs to the console, which installs the lookup; the mixer reads the
// tables through sound_load.
struct qubi6_cart;
struct cart_sound_tables {
    const sfx_record* sfx;
    const pattern_record* patterns;
    const int32_t* pattern_flags;
};
typedef cart_sound_tables (*tesk_cart_sound_hook)(qubi6_cart* cart);
void tesk_set_cart_sound_func(tesk_cart_sound_hook hook);
// All null for a null cart or when no lookup is installed.
cart_sound_tables tesk_cart_sound(qubi6_cart* cart);

// Which console channels the playing song keeps for itself (bits 0..3), set by the
// console's music function; read on the main thread only. Without a reader it is 0.
typedef int32_t (*tesk_music_mask_hook)();
void tesk_set_music_mask_func(tesk_music_mask_hook hook);

// ---- oscillator ----

struct osc_state {
    int32_t waveform;
    int32_t phase;
    int32_t dx;
    int32_t phase2;
    int32_t dx2;
    int32_t noise;
    int32_t noise_toggle;
    int32_t volume;
    int32_t pitch;
    int32_t pitch_int;
    int32_t spike;
    int32_t hold;
    int32_t noise_prev, noise_next;
    int32_t note_volume, note_pitch, note_waveform;
    int32_t inst_effect, inst_filters, inst_drop;
    int32_t detune;
    int32_t buzz;
    int32_t noiz;
    int32_t reverb;
};
static_assert(sizeof(osc_state) == 24 * 4);

// ---- mixer channels ----

constexpr int MIX_CHANNELS = 16;
constexpr int MIX_BUFFER_SAMPLES = 4096;
constexpr int TICK_SAMPLES = 183;
constexpr int ECHO_TICKS = 8;
constexpr int HISTORY_SIZE = 64;

struct mixer_state_record {
    int32_t tick;
    int32_t ticks_played;
    const sfx_record* sfx;
    int32_t note;
    int32_t pattern;
    int32_t song_pattern_count;
};

struct note_state {
    int32_t pitch, waveform, volume;
};

// What a channel renders into, and its recent states. They are kept apart from the
// channel: the main thread reads every channel's small fields each frame, and with the
// buffers in between, each channel's would lie on a page of its own.
struct mixer_channel_buffers {
    mixer_state_record history[HISTORY_SIZE];
    int16_t tick_buffer[TICK_SAMPLES];
    int16_t echo[ECHO_TICKS][TICK_SAMPLES];
    int16_t buffer[MIX_BUFFER_SAMPLES];
};

struct mixer_channel {
    tsound* sound;
    int32_t sound_pos;
    qubi6_cart* cart;
    const sfx_record* sfx;
    int32_t tick;
    int32_t ticks_played;
    int32_t looping;
    int32_t index;
    int32_t echo_pos;
    int16_t tick_pos;
    int32_t song;
    int32_t pattern;
    osc_state osc;
    note_state prev_note;
    note_state inst_prev_note;
    int32_t inst_notes[2][5];
    int32_t inst_tick;
    int32_t reverb;
    int32_t dampen;
    int32_t ticks_left;
    int32_t history_count;
    int32_t time;
    // This channel's buffers (every channel is one of ms0).
    mixer_channel_buffers& bufs();
    const mixer_channel_buffers& bufs() const;
};

// The channel table: 0..3 sound effects, 4..7 songs, 8..15 framework sounds.
extern mixer_channel ms0[MIX_CHANNELS];
extern mixer_channel_buffers ms0_buffers[MIX_CHANNELS];

inline mixer_channel_buffers& mixer_channel::bufs() {
    return ms0_buffers[this - ms0];
}
inline const mixer_channel_buffers& mixer_channel::bufs() const {
    return ms0_buffers[this - ms0];
}

typedef void (*tesk_post_mix_hook)(int16_t* samples, int count);

extern int32_t last_callback_len;
extern int32_t advanced_pattern;
extern int16_t xmbuf[MIX_BUFFER_SAMPLES];
extern int16_t ramp_buf[64];
// The music fade, 16.16 (0..0x10000); written under the audio lock.
extern int32_t fade_vol;
// Its ramp: start and target volume, start time and length in ms (main thread only).
extern int32_t fade0, fade1, fade_start_t, fade_len;
// The running recording (little-endian int16 at 22050 Hz mono), null until the first one.
extern tbuffer* tesk_audio_buffer;

// ---- start-up (main thread) ----

// The console's sound: tesk_sound_init at 22050 Hz mono, then the console's channel layout
// (effects on 0..3, songs on 4..7, only 0..7 heard). Returns what tesk_sound_init returned.
int tesk_sound_init_console();

// ---- mixer (audio thread unless said otherwise) ----

void tesk_set_post_mix_func(tesk_post_mix_hook hook);
void tesk_mixer_callback_0(void* user, uint8_t* out, int length);
void mix_down(int16_t* destination, const int16_t* source, int count);
void mix_in_xm(int16_t* buffer, int count);
int32_t soft_clip(int32_t sum);

// ---- channel rendering ----

void update_mix_channel(mixer_channel* channel, int n);
void mix_sfx_channel(mixer_channel* channel, int n);
void mix_sfx_tick(mixer_channel* channel, int16_t* out);
void add_mixer_state_history_record(mixer_channel* channel);
// Clears a channel's effect, song and sound; the oscillator and echo ring stay, so the
// last note fades and its echo decays.
void clear_mix_channel(mixer_channel* channel);

// ---- oscillators ----

void mix_osc_tick_new(osc_state* osc, int16_t* out, int n, const mixer_channel* channel);
void mix_osc_tick_old(osc_state* osc, int16_t* out, int n);
int32_t inst5(int32_t phase);

// ---- synthesiser (audio thread) ----

// Phase step of a 16.16 pitch, and of a whole note 0..63 (no clamp).
int32_t get_dx_for_note_fine(int32_t pitch);
int32_t get_dx_for_note(int32_t note);
void calculate_osc_state(mixer_channel* channel, osc_state* osc);
void apply_meta_instrument(mixer_channel* channel, const sfx_note& note, osc_state* osc);
sfx_note generate_sfx_inst_note(mixer_channel* channel, const sfx_note& note, int32_t base_pitch);

// ---- sound-effect and song control (main thread; each call takes the audio lock) ----

// Plays notes from..from+count-1 (count 0 or below: no limit) of an effect of cart on a
// channel 0..15, or -1 for an automatic one; returns the channel or -1. A null effect
// stops channel, or every effect channel for -1.
int32_t tesk_play_sfx_ex(const sfx_record* effect, int32_t from, int32_t count, qubi6_cart* cart,
                         int32_t channel);
int32_t tesk_play_sfx(const sfx_record* effect, qubi6_cart* cart);
// Stops an effect wherever it plays; null stops everything but the song.
void tesk_stop_sfx(const sfx_record* effect);
int32_t tesk_sfx_is_playing(const sfx_record* effect);
int32_t tesk_get_sfx_playing_note(const sfx_record* effect);
const sfx_record* tesk_get_qubi6_channel_sfx(int32_t channel);
void tesk_release_looping_qubi6_channel(int32_t channel);
void tesk_play_qubi6_song(qubi6_cart* cart, int32_t pattern, int32_t fade_ms);
void tesk_stop_qubi6_song(qubi6_cart* cart);
int32_t tesk_qubi6_song_is_playing(qubi6_cart* cart);
// Ticks of a pattern: the first effect that does not loop decides. No lock needed.
int32_t get_pattern_ticks_length(qubi6_cart* cart, int32_t pattern);
int32_t tesk_get_qubi6_song_ticks();
// The snapshot of a channel (-1: the song channel furthest on) that was heard at a time;
// the record is overwritten by the next call.
const mixer_state_record* tesk_get_qubi6_mixer_state(int32_t channel, int32_t time_ms);
void tesk_stop_all_sounds();
int32_t tesk_any_sound_is_playing();

// ---- music fade ----

// Starts a ramp of the fade from one volume to another (16.16) over ms.
void start_music_fade(int32_t from, int32_t to, int32_t ms);
// 1 while a song or the stream plays.
int32_t tesk_music_is_playing();
// 1 fading in, 2 fading out, 0 otherwise or when nothing plays.
int32_t tesk_music_get_fading_state();

// ---- framework sounds (main thread; channels 8..15) ----

void tesk_play_sound(tsound* sound);
void tesk_stop_sound(tsound* sound);
int32_t tesk_sound_is_playing(tsound* sound);
void tsound_set_volume(tsound* sound, int32_t volume);
int32_t tesk_get_sound_position();
void tesk_set_sound_position(int32_t position);
int32_t tesk_sound_status();

// ---- recording of the mixed output ----

// Starts a recording from an empty buffer (made on the first call, kept for the run).
void tesk_audio_rec();
// Ends it: the recorded little-endian int16 samples at 22050 Hz mono, still owned by the
// sound engine; null when no recording runs.
tbuffer* tesk_audio_end();

// ---- Extended Module files ----

constexpr int XM_CHANNELS = 8;
constexpr int XM_ROWS = 64;
constexpr int XM_ORDERS = 256;
constexpr int XM_PATTERNS = 256;
constexpr int XM_ENVELOPE_POINTS = 12;
constexpr int XM_CHANNEL_SAMPLES = 16384;

// Cell columns, and where the volume envelope's switches sit among an instrument's settings.
enum { XM_NOTE, XM_INSTRUMENT, XM_VOLUME, XM_EFFECT, XM_PARAMETER };
constexpr int XM_SETTING_VOLUME_TYPE = 8;

struct txm_pattern {
    int32_t rows;
    // Channel-major: the cell of channel ch and row r is ch * XM_ROWS + r; 0 is absent.
    uint8_t cells[XM_CHANNELS * XM_ROWS][5];
};

struct xm_playstate;
struct xm_channel;
// Fills a channel's output instead of sample data: (player, channel, out, count, gain).
typedef void (*txm_generator)(xm_playstate* ps, xm_channel* channel, int16_t* out, int count, int32_t gain);

struct txm_instrument {
    char name[32];
    char sample_name[32];
    int32_t sample_count;
    int32_t length;
    // length + 1 samples: the last repeats the first, for interpolation past the end.
    int16_t* data;
    int32_t loop_start, loop_length;
    int32_t volume;
    // The file's byte minus 256.
    int32_t finetune;
    int32_t type;
    int32_t panning;
    int32_t relative_note;
    int32_t bits;
    uint8_t settings[14];
    int32_t fadeout;
    int32_t volume_points;
    int32_t volume_x[XM_ENVELOPE_POINTS], volume_y[XM_ENVELOPE_POINTS];
    int32_t panning_points;
    int32_t panning_x[XM_ENVELOPE_POINTS], panning_y[XM_ENVELOPE_POINTS];
    txm_generator generator;
};

struct txm {
    char name[32];
    int32_t song_length;
    int32_t restart_position;
    int32_t channels;
    int32_t flags;
    int32_t tempo;
    int32_t bpm;
    int32_t pattern_count;
    txm_pattern* patterns;
    // instrument_count + 1 records: record 0 is silence, so cells index them directly.
    int32_t instrument_count;
    txm_instrument* instruments;
    uint8_t orders[XM_ORDERS];
};

txm* tesk_create_xm();
void tesk_destroy_xm(txm* module);
// Null (and a log line) for a module that breaks the format's limits or ends early.
txm* tesk_load_xm_from_file(tbuffer* stream);
txm* tesk_load_xm(const char* path);
int tesk_save_xm_to_file(txm* module, tbuffer* stream);
int tesk_save_xm(txm* module, const char* path);
// Samples at 22050 Hz, counting 64 rows for every order entry.
int32_t tesk_calculate_xm_length(txm* module);

// ---- Extended Module player ----

struct xm_channel {
    int32_t index;
    int32_t instrument;
    int32_t volume;
    int32_t envelope_volume;
    int32_t envelope_point, envelope_tick;
    int32_t effect, parameter;
    int32_t previous_effect, previous_parameter;
    int32_t position, fraction;
    int32_t step;
    int32_t vibrato_phase;
    int32_t note, fine;
    int32_t portamento_target;
    // The state ends here; a tick's shadow copies everything above.
    int16_t buffer[XM_CHANNEL_SAMPLES];
};

struct xm_playstate {
    txm* module;
    xm_channel channels[XM_CHANNELS];
    xm_channel shadows[XM_CHANNELS];
    int32_t position;
    int32_t row;
    int32_t tick;
    int32_t tempo;
    int32_t samples_per_tick;
    int32_t jump_target;
    int32_t sample_index;
    int32_t loop;
    // Cleared by the player at the song's end: read and written with sound_load/sound_store.
    int32_t playing;
};

// The format's period table: 12 notes x 8 finetune steps.
extern const int32_t ptab[96];

void tesk_mix_xm_init(txm* module, xm_playstate* ps, int32_t rate);
void tesk_mix_xm_chunk(xm_playstate* ps, int16_t* out, int n);
// Renders the whole module into a 16-bit sound (at most the sound's length).
void tesk_mix_xm(txm* module, tsound* sound);
// Sample step (2^-24 samples per output sample) of a note and a fine pitch in 1/256 semitone.
int32_t get_delta(int32_t note, int32_t fine);
void update_channel_row(xm_playstate* ps, xm_channel* channel);
void update_channel_tick(xm_playstate* ps, xm_channel* channel);
// A null out renders into the channel's own buffer.
void mix_channel(xm_playstate* ps, xm_channel* channel, int16_t* out, int count);
void mix_channels_to_target(xm_playstate* ps, int16_t* out, int first, int n);
void unify_note_identity(xm_channel* channel);

// ---- music stream ----

struct tmusic {
    txm* module;
};

// The stream's player (changed by the main thread only under the audio lock) and the music
// it plays.
extern xm_playstate ps0;
extern tmusic* tesk_current_music;

tmusic* tesk_create_music();
void tesk_destroy_music(tmusic* music);
// 0 loaded, 1 failed (the music is then without a module).
int tmusic_load(tmusic* music, const char* path);
int tmusic_load_from_file(tmusic* music, tbuffer* stream);
void tmusic_play(tmusic* music, int32_t fade_ms, int32_t position, int32_t loop);
// Stops the stream when music is null or the current one.
void disable_music(tmusic* music);
tmusic* tesk_get_current_music();
xm_playstate* tesk_get_xm_playstate();

// ---- node synthesiser (main thread) ----

// One step of a render: one node per call, the last call writing the sound (the given one,
// else the synth's own). Flags bit 0 keeps the node buffers afterwards.
void tesk_synth_generate_slice(tsynth* synth, tsound* sound, int32_t flags);
void tesk_synth_generate(tsynth* synth, tsound* sound, int32_t flags);
void tesk_synth_clear_buffers(tsynth* synth);
int32_t evaluate_synth_node(tsynth* synth, int32_t node);
void evaluate_all_p(tsynth* synth, int32_t node, int32_t column);
void apply_synth_filter(tsynth* synth, int32_t node);
int32_t fmul_i(int32_t a, int32_t b);
void* synth_tesk_calloc(uint32_t n);
