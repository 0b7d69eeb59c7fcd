// Stand-ins for captures and exchange that extcmd and save call, until that work lands:
// the cartridge label, WAV files, the web-player address, "[cart]" and "[sfx]" text.
#include "shell.h"

int32_t set_cart_label(tbitmap*) {
    return 0;
}
void save_stream_wav(int32_t) {}
void save_cart_to_url(qubi6_cart*) {}
int32_t convert_binary_file_to_hex(const char*, const char*) {
    return 1;
}
void convert_sfxes_to_bbs_code(qubi6_cart*, int32_t, char*, int32_t) {}
void convert_patterns_to_bbs_code(qubi6_cart*, int32_t, char*, int32_t) {}
