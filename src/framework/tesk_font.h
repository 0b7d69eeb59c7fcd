// Fonts: font pods of glyph bitmaps, the two built-in fonts, text drawing with alignment,
// clipping and wrapping, and the modal one-line text entry.
#pragma once

#include <array>
#include <cstdint>

struct tbitmap;
struct tpod;

// Flags of tesk_draw_text_ex.
constexpr int32_t TEXT_ONE_COLOUR = 1;
constexpr int32_t TEXT_CENTRE = 2;
constexpr int32_t TEXT_RIGHT = 4;
constexpr int32_t TEXT_CLIP_DOTS = 8;
constexpr int32_t TEXT_WRAP = 0x10;

// The built-in glyph table: codes 32-127, five row bytes each, bit 4 the leftmost column.
extern const std::array<uint8_t, 480> tesk_font1_dat;
// 5x5 glyphs, and a bold 6x5 face of the same table; made by tesk_text_init.
extern tpod* tesk_font1;
extern tpod* tesk_font2;
// Pixels added after every glyph and between lines.
extern int32_t tesk_font_spacing;

// Returns the y of the last line; y unchanged when the text, the font or the target is null.
int32_t tesk_draw_text_ex(tbitmap* target, const char* text, tpod* font, int32_t x, int32_t y, int32_t flags,
                          uint32_t colour);
int32_t tesk_draw_text(tbitmap* target, const char* text, tpod* font, int32_t x, int32_t y);
int32_t tesk_draw_text_c(tbitmap* target, const char* text, tpod* font, int32_t x, int32_t y);
// Outlined text: the outline colour at the nine positions around (x, y), then the text.
int32_t tesk_draw_text_phat(tbitmap* target, const char* text, tpod* font, int32_t x, int32_t y,
                            int32_t flags, uint32_t outline, uint32_t colour);
int32_t tesk_get_text_width(const char* text, tpod* font);
int32_t tesk_set_text_spacing(int32_t n);
int32_t tesk_get_text_spacing();
// Modal one-line entry into `buffer` (room for `max` bytes); 1 when ended by Enter, 0 for
// a null buffer, max <= 0, or a quit request while waiting.
int32_t tesk_get_keyboard_string_ex(char* buffer, int32_t x, int32_t y, tpod* font, int32_t max,
                                    int32_t width);
int32_t tesk_get_keyboard_string(char* buffer, int32_t x, int32_t y, tpod* font, int32_t max);
