// Sound to files: the command-line export of effects and songs, rendered offline one
// mixer tick at a time, as raw samples or WAV files; the WAV file of a recording ended by
// extcmd; and the names of such output files.
#include "host.h"
#include "shell.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr int32_t SONG_TICK_LIMIT = 0x8000;
constexpr int32_t MUSIC_EDITOR_VIEW = 5;

// Stores the low 16 bits of v low byte first, as WAV fields need; for example 0x1234 is written as
// the bytes 34 12.
void put_u16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
    put_u16(p, v & 0xffff);
    put_u16(p + 2, v >> 16);
}

// A case-ignoring test, so "OUT.WAV" counts as holding ".wav".
bool name_holds(const char* name, const char* part) {
    return strcasestr(name, part) != nullptr;
}

// The path with its first "%d" replaced by the number. The name never serves as a
// format: any other "%" stays as it is.
std::string numbered_name(const char* path, int32_t number) {
    std::string name = path;
    // Only the first "%d" is replaced: "sfx_%d_%d.wav" with 7 gives "sfx_7_%d.wav".
    size_t at = name.find("%d");
    if (at != std::string::npos) name.replace(at, 2, std::to_string(number));
    return name;
}

// Carries the samples through the void* context that write_file_replacing hands to write_wav.
struct wav_data {
    const uint8_t* samples;
    uint32_t size;
};

// Writes the header, then the samples. Returns 0 on success and 1 if the open, any write or the
// close fails.
int32_t write_wav(const char* path, void* context) {
    const wav_data& wav = *static_cast<const wav_data*>(context);
    FILE* f = fopen(path, "wb");
    if (!f) return 1;
    uint8_t header[WAV_HEADER_SIZE];
    make_wav_header(wav.size, header);
    bool ok = fwrite(header, 1, sizeof header, f) == sizeof header;
    // With no data, only the header is written.
    if (wav.size > 0) ok = fwrite(wav.samples, 1, wav.size, f) == wav.size && ok;
    // The close runs even after a failed write, so the handle is always released; its result joins
    // the rest.
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}

// Raw output is the mixer's bytes with no header, written through the tesk file calls.
int32_t write_raw(const char* path, int32_t sfx, int32_t pattern) {
    tbuffer* f = tesk_fopen(path, "wb");
    if (!f) return 1;
    export_raw(f, sfx, pattern);
    tesk_fclose(f);
    return 0;
}

} // namespace

// A 44-byte header for mono 16-bit PCM at 22050 Hz: byte rate 44100 = 22050 × 2, block align 2.
// The RIFF size is data_size + 36, which is the header after its first 8 bytes plus the data.
void make_wav_header(uint32_t data_size, uint8_t* out) {
    memcpy(out, "RIFF", 4);
    put_u32(out + 4, data_size + 36);
    memcpy(out + 8, "WAVEfmt ", 8);
    put_u32(out + 16, 16);
    put_u16(out + 20, 1);
    put_u16(out + 22, 1);
    put_u32(out + 24, 22050);
    put_u32(out + 28, 44100);
    put_u16(out + 32, 2);
    put_u16(out + 34, 16);
    memcpy(out + 36, "data", 4);
    put_u32(out + 40, data_size);
}

// A negative pattern selects effect sfx; otherwise the song starting at that pattern. Each pass of
// the loop mixes one tick into tick and appends it to the stream.
void export_raw(tbuffer* stream, int32_t sfx, int32_t pattern) {
    qubi6_cart* cart = qitem.cart;
    if (!stream || !cart) return;
    uint8_t tick[EXPORT_TICK_BYTES] = {};
    int32_t ticks = SONG_TICK_LIMIT;
    if (pattern < 0) {
        // Effect and pattern numbers wrap into 0..63; 70 becomes 6.
        sfx &= 63;
        int32_t speed = cart->sfx[sfx].speed;
        // An effect renders 32 × speed ticks, so speed 16 gives 512. A speed of 0 or less falls
        // back to 32.
        ticks = speed > 0 ? 32 * speed : 32;
        qubi_print_2("sfx %d :: ticks %d", sfx, ticks);
    } else {
        pattern &= 63;
        qubi_print_2("pattern %d", pattern, 0);
    }
    tesk_stop_all_sounds();
    tmusic_stop(nullptr, 0);
    // The audio lock is taken after the stops and held for the whole render, so nothing else
    // drives the mixer meanwhile.
    tesk_lock_audio();
    if (pattern < 0)
        tesk_play_sfx(&cart->sfx[sfx], cart);
    else
        tesk_play_qubi6_song(cart, pattern, 0);
    // The live output and the serial sound hook stay silent while the mixer renders here.
    sound_store(tesk_state.audio_hold, 1u);
    for (int32_t t = 0; t < ticks; t++) {
        // A song ends at SONG_TICK_LIMIT or as soon as the music stops, whichever comes first; an
        // effect always runs its full count.
        if (pattern >= 0 && !tesk_music_is_playing()) break;
        tesk_mixer_callback_0(nullptr, tick, EXPORT_TICK_BYTES);
        tesk_fwrite(tick, 1, EXPORT_TICK_BYTES, stream);
    }
    // The hold is released before the unlock, so live output resumes only after the render has
    // finished.
    sound_store(tesk_state.audio_hold, 0u);
    tesk_stop_all_sounds();
    tesk_unlock_audio();
}

int32_t export_wav(const char* path, int32_t sfx, int32_t pattern) {
    // sfx -2 ends a recording begun elsewhere and writes it out; a negative recorded length
    // becomes an empty data chunk.
    if (sfx == -2) {
        tbuffer* recording = tesk_audio_end();
        if (!recording) {
            qubi_print("no recording in progress");
            return 1;
        }
        wav_data wav{recording->data, uint32_t(recording->length > 0 ? recording->length : 0)};
        int32_t result = write_file_replacing(path, write_wav, &wav);
        if (result) qubi_print("could not open file");
        return result;
    }
    // Other sounds are rendered into a memory buffer first, then written as a WAV file.
    tbuffer* samples = tesk_create_buffer(0x100000);
    if (!samples) return 1;
    export_raw(samples, sfx, pattern);
    wav_data wav{samples->data, uint32_t(samples->length)};
    int32_t result = write_file_replacing(path, write_wav, &wav);
    if (result) qubi_print("could not open file");
    tesk_fclose(samples);
    return result;
}

int32_t export_sfx(const char* path, int32_t pattern) {
    // All 64 effects are written only when no pattern is chosen and the path has "%d", each to its
    // own numbered name; otherwise only the current effect is written.
    bool every_effect = pattern == -1 && strstr(path, "%d");
    int32_t first = every_effect ? 0 : qstate.current_sfx & 63;
    int32_t last = every_effect ? 63 : first;
    int32_t failed = 0;
    for (int32_t i = first; i <= last; i++) {
        std::string name = numbered_name(path, i);
        // A failed raw file stops the loop at once with 1. A failed WAV file is remembered and the
        // loop goes on. A name holding both extensions gets both writes.
        if (name_holds(name.c_str(), ".raw") && write_raw(name.c_str(), i, pattern) != 0) {
            qubi_print("could not open file");
            return 1;
        }
        if (name_holds(name.c_str(), ".wav") && export_wav(name.c_str(), i, pattern) != 0) failed = 1;
    }
    int32_t count = last - first + 1;
    qubi_print_2("wrote %d file%c", count, count > 1 ? 's' : ' ');
    return failed;
}

int32_t do_export(const char* target) {
    // Only names containing ".wav" or ".raw" are accepted; anything else returns 1 without
    // writing.
    if (!target || !(name_holds(target, ".wav") || name_holds(target, ".raw"))) {
        qubi_print("export is unavailable");
        return 1;
    }
    char path[1024];
    prefix_with_file_output_path(target, path);
    // An empty resolved path is treated as an open failure.
    if (!path[0]) {
        qubi_print("could not open file");
        return 1;
    }
    // In the music editor the current pattern is exported; anywhere else -1 selects effects.
    return export_sfx(path, qstate.editor_view == MUSIC_EDITOR_VIEW ? qstate.current_pattern : -1);
}

void save_stream_wav(int32_t to_output_folder) {
    export_wav(get_output_filename("wav", to_output_folder), -2, -1);
}

// Returns one static buffer that every call overwrites, so copy the name before calling again.
const char* get_output_filename(const char* extension, int32_t to_output_folder) {
    static char get_output_filename_buffer[1024];
    output_capture_path(extension, to_output_folder, get_output_filename_buffer);
    return get_output_filename_buffer;
}

void do_import() {}
