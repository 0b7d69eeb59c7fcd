// Streams: the one stream record over host files and memory, and its I/O helpers.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t TBUFFER_FILE = 0;
constexpr int32_t TBUFFER_MEMORY = 1;

struct tbuffer {
    int32_t type;
    int32_t vdisk;
    FILE* file;
    uint8_t* data;
    int32_t length;
    int32_t position;
    char name[64];
    int32_t capacity;
};
