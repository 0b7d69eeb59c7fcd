// String tables: keys mapped to ordered lists of strings, read from small text files of
// "key: value" lines (the information files of downloaded cartridges) or quoted blocks.
#pragma once

#include <cstdint>

struct tbuffer;

struct tdict {
    int32_t num_keys;
    int32_t num_strings;
    char** keys;    // in the order added; a key may come again when not consecutive
    char** strings; // all strings, grouped by key in order
    int32_t* first; // index in strings of each key's first string
    // Room in the arrays, so that adding stays linear.
    int32_t key_room;
    int32_t string_room;
};

// What tesk_sts answers for a missing string: one blank.
extern const char* const tesk_no_stable_string;

// Lines of "key: value" and "key:: a b c"; null when the file does not open.
tdict* tesk_load_stable_config(const char* path);
tdict* tesk_load_stable_config_from_file(tbuffer* stream);
// The quoted block form; the caller closes the stream.
tdict* tesk_load_stable(const char* path);
tdict* tesk_load_stable_from_file(tbuffer* stream);
void tesk_destroy_stable(tdict* table);
// String n of the first key equal to key, or tesk_no_stable_string.
const char* tesk_sts(const tdict* table, const char* key, int32_t n);
int32_t tdict_entries(const tdict* table, const char* key);
int is_key_char(int character);
