// Bitmaps, palettes and voxel maps: the framework's image types with their clip rectangles.
#pragma once

#include <cstdint>

struct tbitmap {
    int32_t w;
    int32_t h;
    int32_t bpp;
    uint8_t* pixels;
    uint8_t** rows;
    int32_t flags;
    int32_t x0, x1, y0, y1;
};

struct tpalette {
    uint8_t rgb[768];
};

struct tvoxmap {
    int32_t w, h, d;
    uint8_t* voxels;
    tbitmap** layers;
    int32_t flags;
    int32_t x0, x1, y0, y1, z0, z1;
};
