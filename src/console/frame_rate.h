// Frame-rate control (halving on overrun, the slow-host drop, the return to the asked
// rate), the 64-frame resource ring with its graph and the busy spinner, the once-a-minute
// rate-limit reset, and the run chain of breadcrumbs.
#pragma once

#include <cstdint>

struct tbitmap;

// ---- frame-rate control ----

// Once per frame, from the generated main loop's _update_framerate.
void update_frame_rate();
// Cycles as a 16.16 share of the frame budget at base_fps (0x800000 / base_fps cycles).
int32_t cycles_2_frame_capacity(int32_t cycles);
// Once per host frame: the rate limits of printh, cstore and folder opening start
// afresh every minute.
void reset_rate_limits();

// What the frame-rate control reads of the shell, pointed at its records by the shell at
// start; a null pointer reads as 0. The frame-overrun flag (a slice ended holding its
// frame; cleared here), the 16.16 count of due console frames, the duration of the last
// draw in milliseconds, and the host_framerate_control setting.
struct frame_pacing_link {
    int32_t* frame_overrun;
    const int32_t* due_frames;
    const int32_t* draw_ms;
    const int32_t* host_framerate_control;
};
extern frame_pacing_link frame_pacing;
// Upward hook: the shell's rate-limit records (the cstore list) start afresh.
extern void (*reset_shell_rate_limits_hook)();
// printh's count of bytes and list of files written start afresh.
void reset_printh_rate_limit();

// ---- the performance display ----

// Sample fields: 0 memory (<< 6), 1 engine CPU and 2 console CPU as 16.16 budgets, 3 the
// graph colour, 4 host frames skipped while current, 5 due frames, 6 host fps, 7 unused.
constexpr int32_t RESOURCE_SAMPLES = 64;
struct resource_history_record {
    int32_t sample[RESOURCE_SAMPLES][8];
    int32_t current; // the sample being filled
};
extern resource_history_record resource_history;

// Once per running console frame, before the slice (and from flip).
void record_resource_data();
// An idle host frame that the shell skipped counts against the current sample.
void note_skipped_host_frame();
// Overlays drawn onto the composed page.
void draw_resource_data(tbitmap* b);
void draw_cpu_spinner(tbitmap* b);

// ---- the run chain ----

struct run_chain_item {
    char file_name[256];
    char label[32];
    char param_str[1024];
    int32_t unused;
    int32_t pending; // 1 until the load that added it is confirmed
};
constexpr int32_t RUN_CHAIN_SLOTS = 512;
// The last slot is never filled.
constexpr int32_t RUN_CHAIN_MAX_ITEMS = RUN_CHAIN_SLOTS - 1;
extern run_chain_item run_chain[RUN_CHAIN_SLOTS];
extern int32_t run_chain_items;

// Adds the newest entry with the current run parameter; nothing when the chain is full.
// Texts longer than their field are cut.
void add_run_chain_item(const char* file_name, const char* label, int32_t pending);
void reset_run_chain();
int32_t pop_run_chain();
// The newest entry's texts, or null when the chain is empty.
const char* get_run_chain_label();
const char* get_run_chain_filename();
const char* get_run_chain_param_str();
void run_chain_cancel_pending();
void run_chain_confirm_pending();
// Goes back to the newest entry's cartridge with its run parameter.
void follow_current_breadcrumb();
// Upward hooks of going back: load a cartridge file as the working cartridge, and close
// the pause menu. While null nothing is loaded or closed.
extern int32_t (*load_working_cart_hook)(const char* path);
extern void (*close_pause_menu_hook)();
