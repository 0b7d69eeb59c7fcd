// The visible face of a PNG cartridge and the label read back from one (see
// cart_picture.cpp).
#pragma once

#include <cstdint>

struct tbitmap;
struct tpod;
struct qubi6_cart;

// The 160 x 205 32-bit picture: the template (GUI pod item 145, a dark card without
// it), the label at (16, 24), the comments of the code's first two lines and
// "qubi-6 cartridge". Null when out of memory.
tbitmap* make_cart_picture(qubi6_cart* cart);
// Draws the comment of the code line that starts at text: what follows "--" and one
// optional blank, up to 31 characters, to the line's end; nothing for another line.
void draw_cart_comment(tbitmap* bitmap, const char* text, int32_t x, int32_t y);
