// The decoded sound effects and song patterns that the cartridge, console memory and the
// synthesiser share.
#pragma once

#include <cstdint>

struct sfx_note {
    int32_t pitch;
    int32_t waveform;
    int32_t volume;
    int32_t effect;
    int32_t custom;
};

struct sfx_record {
    int32_t filters;
    int32_t editor_mode;
    int32_t speed;
    int32_t loop_start;
    int32_t loop_end;
    sfx_note notes[32];
};
static_assert(sizeof(sfx_record) == 165 * 4);

struct pattern_record {
    int32_t sfx[4];
};

constexpr int32_t PATTERN_LOOP_START = 1;
constexpr int32_t PATTERN_LOOP_BACK = 2;
constexpr int32_t PATTERN_STOP = 4;

// Notes in an effect: loop_start when it alone is set, else all 32.
inline int32_t sfx_length(const sfx_record& s) { return s.loop_end == 0 && s.loop_start > 0 ? s.loop_start : 32; }
