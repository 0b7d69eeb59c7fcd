// The framework's software mouse cursor: a bitmap with a hot spot, drawn at the mouse.
#include "tesk.h"

// Draws a cursor bitmap at the mouse with its hot spot on the pointer, and the cursor can be
// replaced or hidden. The default is a 33-by-33 cross whose hot spot 16,16 is its centre pixel.
tbitmap* tesk_mouse_bmp = nullptr;
tbitmap* tesk_current_mouse_bmp = nullptr;
int32_t tesk_mouse_focus_x = 16, tesk_mouse_focus_y = 16;
int32_t mouse_visible = 1;

void tesk_create_mouse_bmp() {
    tesk_destroy_bitmap(tesk_mouse_bmp);
    tesk_mouse_bmp = tesk_create_bitmap(33, 33, 32);
    if (!tesk_mouse_bmp) return;
    // A white cross with grey centre lines around a transparent ring and centre.
    static const struct {
        int32_t x0, y0, x1, y1;
        uint32_t colour;
    } rects[] = {
        {15, 8, 17, 24, 0xFFFFFFFF},  {8, 15, 24, 17, 0xFFFFFFFF}, {16, 9, 16, 23, 0xFFA0A0A0},
        {9, 16, 23, 16, 0xFFA0A0A0},  {11, 11, 21, 21, 0},         {16, 11, 16, 21, 0xFFFFFFFF},
        {11, 16, 21, 16, 0xFFFFFFFF}, {14, 14, 18, 18, 0},
    };
    // Drawn in order, so later rectangles overwrite earlier ones and colour-0 ones clear pixels
    // back out.
    for (const auto& r : rects)
        tesk_rectfill(tesk_mouse_bmp, r.x0, r.y0, r.x1, r.y1, r.colour);
}

int tesk_mouse_init() {
    tesk_create_mouse_bmp();
    tesk_current_mouse_bmp = tesk_mouse_bmp;
    tesk_mouse_focus_x = tesk_mouse_focus_y = 16;
    return 0;
}

void tesk_set_mouse_bmp(tbitmap* bitmap) {
    // Only the pointer is stored; this file frees only tesk_mouse_bmp.
    tesk_current_mouse_bmp = bitmap;
}

void tesk_set_mouse_focus(int32_t x, int32_t y) {
    tesk_mouse_focus_x = x;
    tesk_mouse_focus_y = y;
}

void tesk_draw_mouse_cursor(tbitmap* target) {
    tbitmap* cursor = tesk_current_mouse_bmp;
    if (!mouse_visible || !cursor) return;
    int32_t x = 0, y = 0;
    tesk_get_mouse(&x, &y, nullptr);
    // The hot spot is subtracted: a pointer at 100,50 with focus 16,16 draws from 84,34.
    tesk_draw_sprite(cursor, target, 0, 0, x - tesk_mouse_focus_x, y - tesk_mouse_focus_y, cursor->w,
                     cursor->h);
}

void tesk_hide_mouse() {
    mouse_visible = 0;
}
void tesk_show_mouse() {
    mouse_visible = 1;
}
