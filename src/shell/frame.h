// Frame update and pacing, and the screen composition: what the shell does once per host
// frame (due console frames, idle skipping, the pause and capture keys) and how the
// cartridge's screen page becomes the back page (palettes, screen modes, overlays).
#pragma once

#include "console.h"
#include "sound.h"

// ---- frame update and pacing ----

// Puts the pacing's own state back to its start (last update time 0, no skipped frames,
// no mouse history), as at program start.
void reset_frame_update_state();
// Milliseconds until the next console frame is due (the frame loop sleeps until then).
int32_t ms_until_frame_due();
// Idle host frames skipped in a row before one is drawn anyway, for a sleep setting.
int32_t idle_skip_limit(int32_t sleep_ms);
void determine_audio_pause_state();
// The mixer snapshots of console channels 0..3 and of the song channel that stat reads.
extern mixer_state_record audio_moment_cache[5];
void update_audio_moment_cache();
void display_system_volume();
void update_emergency_paused_menu();
// Sets the status line without show_message's extra 400 ms.
void set_status_message(const char* text, int32_t milliseconds);

// ---- screen composition ----

// Draws so far, and the time of the sixth (the boot's frame-rate check reads both).
extern int32_t tesk_main_draws, tesk_main_draw_t0;

// Maps screen page d (0..3) through the palettes into qstate.display_bitmap.
void blit_qubi6_back_page_to_qubi6_screen(int32_t d);
// Applies a screen mode to the top-left 128 x 128 pixels of an 8-bit bitmap in place.
void apply_draw_mode(tbitmap* b, int32_t mode);
void draw_tv_frame(tbitmap* back_page);
void draw_extpal_glitch(tbitmap* b);
void activate_extpal_glitch();
// The status line: shows the text for ms + 400 ms; returns the end time.
int32_t show_message(const char* text, int32_t milliseconds);
int32_t show_message_ex(const char* text, int32_t milliseconds);
int32_t show_message_2(const char* pattern, int32_t milliseconds, int32_t a, int32_t b);
int32_t show_message_2_ex(const char* pattern, int32_t milliseconds, int32_t a, int32_t b);
void show_message_hover(const char* pattern, int32_t a, int32_t b);
int32_t cursor_cr();
void draw_command_string();
void draw_splash_screen();
const char* get_embedded_cart_title();
int32_t visual_strlen(const char* text);
// Installs the console's upward hooks into the frame work: the glitch, and the pacing
// records the frame-rate control reads.
void install_frame_hooks();
