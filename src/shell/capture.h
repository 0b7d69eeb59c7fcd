// Captures and exchange: screenshots and dropped files, the GIF ring, audio export, the
// clipboard text codes and the web-player address with its base64 coder.
#pragma once

#include "tesk.h"

#include <string>

struct qubi6_cart;

// ---- output file names ----

// out (1024 bytes) = the folder (the cartridge's output folder, or the desktop) + the
// output name of a capture: the cartridge's own name (extcmd "set_filename") + "." +
// extension, overwriting; otherwise base_n.extension with the first n from 0 that names
// no file. Empty when the path would not fit.
char* output_capture_path(const char* extension, int32_t to_output_folder, char* out);
// Writes through a temporary file beside the path, renamed over it only when the writer
// reported success (0); returns the writer's result, or 1 when the rename failed.
int32_t write_file_replacing(const char* path, int32_t (*writer)(const char* path, void* context),
                             void* context);

// ---- screenshots and dropped files ----

// 0 written, 1 not. Scale 0 or below means the screenshot_scale setting; at most 32.
int32_t save_png_screenshot(tbitmap* b, int32_t scale, int32_t to_output_folder);
// Acts once on tesk_state.dropped_file and empties it.
void handle_dropped_file();
void handle_dropped_file_html();
void debug_pattern_dat(const char* label);

// ---- GIF capture ----

constexpr int32_t VIDEO_CLIP_MAX = 3600;
extern tbitmap* video_clip[VIDEO_CLIP_MAX];
extern int32_t video_clip_index;
// The picture of slot j (0 <= j < video_clip_index): a slot that repeats the one before
// it holds no copy of its own.
const tbitmap* video_clip_frame(int32_t j);
void record_video_frame(tbitmap* frame);
// To be called whenever app.capture_bitmap is made or written: while it is not, recording
// it again needs no comparing with the newest slot's picture.
void note_capture_changed();
void reset_video();
// Seconds held, rounded to the nearest.
int32_t get_current_gif_len();
// 0 written, 1 failed, 9 no frames. Scale 0 or below means the gif_scale setting.
int32_t save_gif(int32_t scale, int32_t to_output_folder);
// The frame flip captures while rec_frames is set: the screen page as presented.
void record_flip_video_frame();
// Run-length code of length bytes appended to out; returns the bytes added.
int32_t rle_compress(const uint8_t* data, int32_t length, tbuffer* out);
// Experiments nothing calls: held frames as Targa files, and compressed-size probes.
void save_video();
void record_stream();
void record_test_video();

// ---- audio export ----

constexpr int32_t EXPORT_TICK_BYTES = 366;
constexpr int32_t WAV_HEADER_SIZE = 44;
// The 44-byte header of 16-bit mono 22050 Hz samples, data_size bytes of them.
void make_wav_header(uint32_t data_size, uint8_t* out);
// The command-line export: 0 when every file was written.
int32_t do_export(const char* target);
// Pattern -1: every effect when the path holds "%d", else qstate.current_sfx. 0 written.
int32_t export_sfx(const char* path, int32_t pattern);
// Renders one effect (pattern -1) or one song into the stream.
void export_raw(tbuffer* stream, int32_t sfx, int32_t pattern);
// sfx -2 writes the recording. 0 written.
int32_t export_wav(const char* path, int32_t sfx, int32_t pattern);
// extcmd "audio_end": the recording as a WAV file in the output folder (flag) or on the
// desktop.
void save_stream_wav(int32_t to_output_folder);
// The path of a new output file; valid until the next call.
const char* get_output_filename(const char* extension, int32_t to_output_folder);
void do_import();

// ---- clipboard codes ----

// Each writes its code into text (which holds 0x10000 bytes), or with null puts it on the
// clipboard: the first n effects; the first n patterns with every effect they play; an
// 8-bit bitmap of at most 255 x 255.
void convert_sfxes_to_bbs_code(qubi6_cart* cart, int32_t n, char* text, int32_t preemptive);
void convert_patterns_to_bbs_code(qubi6_cart* cart, int32_t n, char* text, int32_t preemptive);
void convert_bmp_to_bbs_code(tbitmap* b, char* text, int32_t preemptive);
// A new object, or null when the text holds no "[sfx]".
qubi6_cart* convert_bbs_code_to_song(const char* text);
// A new 8-bit bitmap, or null when the text holds no "[gfx]" or its size is 0.
tbitmap* convert_bbs_code_to_bmp(const char* text);
// 0 written, 1 input not readable, 2 output not writable.
int32_t convert_binary_file_to_hex(const char* input, const char* output);
// 0 written, 1 output not created.
int32_t convert_hex_to_binary_file(const char* text, const char* output);
// The working cartridge's label becomes a copy of the display bitmap.
int32_t set_cart_label(tbitmap* ignored);
int32_t load_splash_bmp();
void log_activity();
void flush_activity_log_buffer();
// Process CPU nanoseconds since timer_start, wrapping in 32 bits.
void timer_start();
int32_t timer_end();

// ---- the web-player address and base64 ----

constexpr int32_t URL_MAX_LENGTH = 2040;
struct base64_encodestate {
    int32_t step;
    int32_t result;
    int32_t stepcount;
};
struct base64_decodestate {
    int32_t step;
    int32_t plainchar;
};
extern int32_t decode_mapping[256];
extern int32_t last_base64_mode;
void base64_init_encodestate(base64_encodestate* state);
// The character of a 6-bit value; "=" outside 0..63.
char base64_encode_value(int32_t v);
// Returns the characters written (no NUL).
int32_t base64_encode_block(const uint8_t* data, int32_t length, char* out, base64_encodestate* state);
int32_t base64_encode_blockend(char* out, base64_encodestate* state);
void base64_init_decodestate(base64_decodestate* state);
// The 6-bit value, or -1 outside the alphabet of the current mode.
int32_t base64_decode_value(int32_t ch);
// Characters outside the alphabet and "=" padding are skipped. Returns the bytes completed.
int32_t base64_decode_block(const char* in, int32_t length, uint8_t* out, base64_decodestate* state);
// The "&g=" text of a sprite sheet (URL alphabet); empty when every pixel is 0.
std::string sprite_run_text(tbitmap* gfx);
// The whole link into out; 0, or 1 when the image cannot be built.
int32_t build_cart_url(qubi6_cart* cart, std::string& out);
void save_cart_to_url(qubi6_cart* cart);
void load_data_from_url(const char* code, const char* gfx);
