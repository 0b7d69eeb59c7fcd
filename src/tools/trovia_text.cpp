// The browser's text helpers: cleaning titles, authors and entries, ids without their
// version, titles from file names, and the two small names other parts use (the base name
// of output files and the platform letter).
#include "tools.h"

#include <cstring>

// Shared result buffers: each call overwrites the text returned by the previous call.
char strip_lid_version_buffer[256];
char gsf_rgb_buf[1024];
char gofnb_buf[256];

namespace {

bool is_blank_end(const char* text, size_t n) {
    // n > 0 keeps the test from reading before the start of an empty string.
    return n > 0 && text[n - 1] == ' ';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Codes the keyboard cannot type.
bool untypeable(uint8_t c) {
    return c < 16 || c == 27;
}

} // namespace

void trim_trailing_space(char* text) {
    size_t n = strlen(text);
    while (is_blank_end(text, n))
        text[--n] = 0;
}

// Lowercasing never produces a code below 16 or 27, so doing it first changes nothing for the
// replacement.
void clean_qubi6_string(char* text) {
    for (char* p = text; *p; p++) {
        *p = lower(*p);
        if (untypeable((uint8_t)*p)) *p = ' ';
    }
}

void sanitise_title_string(char* text) {
    // Trimming runs before the replacements, so a title ending in a control code keeps a trailing
    // space: "Ab|c\x05" becomes "ab_c ".
    trim_trailing_space(text);
    for (char* p = text; *p; p++) {
        auto c = (uint8_t)*p;
        if (untypeable(c)) *p = ' ';
#ifdef __APPLE__
        if (c >= 128) *p = ' ';
#endif
        if (*p == '|') *p = '_';
        *p = lower(*p);
    }
}

void sanitise_author_string(char* text) {
    trim_trailing_space(text);
    for (char* p = text; *p; p++) {
        char c = lower(*p);
        *p = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ? c : '_';
    }
    // Anything other than a letter or digit becomes '_', so "Jo Smith!" becomes "jo_smith_", and
    // the result is cut to AUTHOR_MAX characters.
    if (strlen(text) > size_t(AUTHOR_MAX)) text[AUTHOR_MAX] = 0;
}

void sanitise_trovia_item(trovia_item* item) {
    trim_trailing_space(item->lid);
    trim_trailing_space(item->mid);
    trim_trailing_space(item->file);
    sanitise_author_string(item->author);
    sanitise_title_string(item->title);
    // A lid or mid of exactly "0" counts as none and is emptied.
    if (!strcmp(item->lid, "0")) item->lid[0] = 0;
    if (!strcmp(item->mid, "0")) item->mid[0] = 0;
}

const char* strip_lid_version(const char* lid) {
    tesk_strlcpy(strip_lid_version_buffer, lid ? lid : "", sizeof strip_lid_version_buffer);
    // Cut at the first dash: "abc-3" gives "abc", and a null lid gives "". The result lasts only
    // until the next call.
    if (char* dash = strchr(strip_lid_version_buffer, '-')) *dash = 0;
    return strip_lid_version_buffer;
}

void title_from_filename(const char* path, char* out, size_t size) {
    char name[1024];
    tesk_split_filename(path, nullptr, name, nullptr);
    // game.q6.png splits into game.q6 and .png.
    size_t n = strlen(name);
    // Only a two-character extension after the last dot is dropped: "game.q6" gives "game", while
    // "game.txt" stays whole.
    if (n > 3 && name[n - 3] == '.') name[n - 3] = 0;
    tesk_strlcpy(out, name, size);
}

void get_title_from_filename(trovia_item* item, const char* path) {
    // An existing title is never replaced.
    if (!item->title[0]) title_from_filename(path, item->title, sizeof item->title);
}

char* get_string_from_rgb(const uint32_t* pixels) {
    int32_t n = 0;
    for (; n < 128; n++) {
        uint8_t c;
        // Only the byte at each pixel's lowest address is read, at most 128 of them, then
        // terminated.
        memcpy(&c, &pixels[n], 1);
        gsf_rgb_buf[n] = (char)c;
        if (!c) break;
    }
    gsf_rgb_buf[n] = 0;
    return gsf_rgb_buf;
}

char* get_output_file_name_base() {
    const char* title = get_embedded_cart_title();
    // A missing or empty title falls back to "QUBI-6", and every character other than letters,
    // digits, '-', '_' and space becomes a space.
    tesk_strlcpy(gofnb_buf, title && title[0] ? title : "QUBI-6", sizeof gofnb_buf);
    for (char* p = gofnb_buf; *p; p++) {
        char c = *p;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == ' ';
        if (!keep) *p = ' ';
    }
    return gofnb_buf;
}

char get_platform_char() {
#ifdef __APPLE__
    return 'm';
#else
    return 'r';
#endif
}
