// Stand-ins for the splash image, audio export and the web-player address, until the
// work that owns them lands.
#include "shell.h"

#include <cstdio>

int32_t load_splash_bmp() {
    return 0;
}

int32_t do_export(const char* target) {
    printf("export is not available\n");
    return 1;
}

void load_data_from_url(const char* code, const char* gfx) {}
void flush_activity_log_buffer() {}
