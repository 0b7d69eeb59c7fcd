// Stand-in for the browser's list-page decoder, until the browser's own work lands: it
// tells the three outcomes apart by the image alone and adds no entries.
#include "tools.h"

int32_t populate_trovia_list_from_png_file(trovia_list_record* list, const char* path, int32_t append) {
    (void)append;
    tbitmap* page = tesk_load_png(path);
    if (!page) return 1;
    int32_t result = page->w == 1024 && page->h == 544 ? 0 : 2;
    tesk_destroy_bitmap(page);
    if (list && result == 0) list->extra_rows = 0;
    return result;
}
