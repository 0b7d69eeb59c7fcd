// The blit and scaling hot paths of a frame: enlarging the 128 x 128 back page by the
// pre-blit factor, 8-to-32-bit blits and sprites. Each is compared with memcpy of the same
// number of output bytes, the floor any copy pays.
#include "tesk.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "bench_support.h"

namespace {

// Writes w * bpp / 8 bytes per row, so a 128-wide row gets 128 bytes at 8 bits and 512 at 32. Each
// byte depends on column and row (row 1, byte 2 gets 2*7+13 = 27), so no page is uniform.
void fill(tbitmap* b) {
    int bytes = b->bpp / 8;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w * bytes; x++)
            b->rows[y][x] = (uint8_t)(x * 7 + y * 13);
}

// Times a memcpy of out_bytes between two buffers as the floor; the empty asm with a memory
// clobber keeps the copy from being dropped. A ratio above 1 means slower than that copy.
void report(const char* what, size_t out_bytes, double ns) {
    std::vector<uint8_t> a(out_bytes), b(out_bytes, 1);
    double copy_ns = ns_per_call([&] {
        memcpy(a.data(), b.data(), out_bytes);
        asm volatile("" : : "r"(a.data()) : "memory");
    });
    printf("%-44s %10.0f ns   memcpy %8.0f ns   ratio %6.2f\n", what, ns, copy_ns, ns / copy_ns);
}

} // namespace

int main() {
    tconfig.headless = 1;
    tesk_video_init();
    tbitmap* page8 = tesk_create_bitmap(128, 128, 8);
    tbitmap* page32 = tesk_create_bitmap(128, 128, 32);
    fill(page8);
    fill(page32);
    // Factor f gives a 128f-square destination: at f = 3 and 8 bits that is 384 * 384 = 147456
    // output bytes, four times as many at 32 bits.
    for (int f : {2, 3, 4}) {
        for (tbitmap* page : {page8, page32}) {
            tbitmap* fat = tesk_create_bitmap(128 * f, 128 * f, page->bpp);
            double ns = ns_per_call([&] { tesk_stretch_blit(page, fat, 0, 0, fat->w, fat->h, 0); });
            char what[80];
            snprintf(what, sizeof what, "enlarge %d-bit 128x128 by %d", page->bpp, f);
            // Counts the bytes written to the enlarged page, not those read from the source.
            report(what, (size_t)fat->w * fat->h * (page->bpp / 8), ns);
            // Each enlarged page is freed within its iteration; the bitmaps made outside the loop
            // are freed together at the end.
            tesk_destroy_bitmap(fat);
        }
    }
    // 300 and 200 are not multiples of 128, and the two axes scale by different factors.
    tbitmap* odd = tesk_create_bitmap(300, 200, 8);
    report("stretch 8-bit 128x128 to 300x200", 300 * 200,
           ns_per_call([&] { tesk_stretch_blit(page8, odd, 0, 0, 300, 200, 0); }));
    tbitmap* screen32 = tesk_create_bitmap(384, 384, 32);
    tbitmap* fat8 = tesk_create_bitmap(384, 384, 8);
    // The 384x384 source is filled so the 8-to-32-bit blit reads varied pixels; its output is 384
    // * 384 * 4 bytes.
    fill(fat8);
    report("blit 8 to 32 bits 384x384", 384 * 384 * 4,
           ns_per_call([&] { tesk_blit(fat8, screen32, 0, 0, 0, 0, 384, 384); }));
    tbitmap* target8 = tesk_create_bitmap(128, 128, 8);
    report("sprite 8-bit 128x128", 128 * 128,
           ns_per_call([&] { tesk_draw_sprite(page8, target8, 0, 0, 0, 0, 128, 128); }));
    tbitmap* target32 = tesk_create_bitmap(128, 128, 32);
    report("sprite 32-bit blended 128x128", 128 * 128 * 4,
           ns_per_call([&] { tesk_draw_sprite(page32, target32, 0, 0, 0, 0, 128, 128); }));
    report("rectfill 8-bit 128x128", 128 * 128,
           ns_per_call([&] { tesk_rectfill(target8, 0, 0, 127, 127, 5); }));
    for (tbitmap* b : {page8, page32, odd, screen32, fat8, target8, target32})
        tesk_destroy_bitmap(b);
    tesk_video_exit();
    return 0;
}
