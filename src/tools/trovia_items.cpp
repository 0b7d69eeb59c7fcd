// The cartridge browser's entries and lists as the bulletin-board client fills them: the
// list records, the running cartridge's entry, and the cleaning of the texts an entry
// takes from outside (titles, authors, ids).
#include "tools.h"

#include <cstring>

trovia_list_record trovia_list[TROVIA_LISTS_MAX];
int32_t trovia_lists = 0;
int32_t list_index = 0;
trovia_item running_item;
int32_t selected_t = 0;
int32_t anim_t = 0;

namespace {

// One buffer for every call: each result from strip_lid_version replaces the previous one.
char strip_lid_version_buffer[256];

void trim_trailing_blanks(char* text) {
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

} // namespace

// Trailing blanks are trimmed. Codes below 16 and escape become spaces, as do bytes of 128 and
// above on Apple builds. '|' becomes '_' so a title cannot break a row of the favourites file.
// Everything is lowercased.
void sanitise_title_string(char* text) {
    if (!text) return;
    trim_trailing_blanks(text);
    for (char* p = text; *p; p++) {
        auto c = (uint8_t)*p;
        if (c < 16 || c == 27) *p = ' ';
#ifdef __APPLE__
        if (c >= 128) *p = ' ';
#endif
        if (*p == '|') *p = '_';
        *p = lower(*p);
    }
}

// Only digits and lowercase letters survive, and anything else becomes '_'. The result is cut to
// 16 characters: "Ann Lee!" becomes "ann_lee_".
void sanitise_author_string(char* text) {
    if (!text) return;
    trim_trailing_blanks(text);
    for (char* p = text; *p; p++) {
        char c = lower(*p);
        *p = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ? c : '_';
    }
    if (strlen(text) > 16) text[16] = 0;
}

void sanitise_trovia_item(trovia_item* entry) {
    if (!entry) return;
    trim_trailing_blanks(entry->lid);
    trim_trailing_blanks(entry->mid);
    trim_trailing_blanks(entry->file);
    sanitise_author_string(entry->author);
    sanitise_title_string(entry->title);
    // An id of "0" is stored as an empty id.
    if (!strcmp(entry->lid, "0")) entry->lid[0] = 0;
    if (!strcmp(entry->mid, "0")) entry->mid[0] = 0;
}

const char* strip_lid_version(const char* lid) {
    tesk_strlcpy(strip_lid_version_buffer, lid ? lid : "", sizeof strip_lid_version_buffer);
    // Everything from the first dash on is dropped: "abc-3" gives "abc".
    if (char* dash = strchr(strip_lid_version_buffer, '-')) *dash = 0;
    return strip_lid_version_buffer;
}
