// Stand-ins for the bulletin-board client, until it lands: requests are noted in the
// download state of app and nothing is fetched; the cache has no files.
#include "tools.h"

#include <cstdio>

char bbl_filename[1024];

char* get_bbs_cart_filename(const char* id) {
    bbl_filename[0] = 0;
    return bbl_filename;
}

char* get_bbs_cart_filename_nfo(const char* id) {
    bbl_filename[0] = 0;
    return bbl_filename;
}

void download_file(const char* url, const char* local_file, int32_t kind) {
    if (app.download.state != 0) return;
    tesk_strlcpy(app.download.url, url, sizeof app.download.url);
    tesk_strlcpy(app.download.local_file, local_file, sizeof app.download.local_file);
    app.download.kind = kind;
}

void download_list(const char* name, const char* query, int32_t start) {
    char url[1024];
    snprintf(url, sizeof url, "/bbs/cpost_lister3.php?max=32&start_index=%d&%s&version=000205g%c&cfil=%d",
             start, query, get_platform_char(), app.trovia_filter);
    download_file(url, name, 0);
}

void download_bbs_cart(const char* id) {
    download_file(id ? id : "", "", 0);
}

void cancel_download(const char* message) {
    app.download.state = 0;
    if (message) show_message(message, 1500);
}

const char* bbs_server() {
    return "";
}
