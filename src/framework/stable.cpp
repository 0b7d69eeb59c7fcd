// String tables: the two loaders (key and value lines, quoted blocks), lookup and
// freeing. Every key and string is its own block from the tracked allocator.
#include "tesk.h"

#include <cstring>

const char* const tesk_no_stable_string = " ";

namespace {

constexpr int LINE_SIZE = 1023; // at most 1022 characters a line

tdict* new_table() {
    auto* t = static_cast<tdict*>(tesk_calloc(sizeof(tdict)));
    if (t) tesk_items_created++;
    return t;
}

char* copy_text(const char* s, size_t n) {
    auto* c = static_cast<char*>(tesk_malloc((uint32_t)n + 1u));
    if (!c) return nullptr;
    memcpy(c, s, n);
    c[n] = 0;
    return c;
}

// Grows an array of the table to hold one more entry; false when memory runs out.
template <typename T> bool make_room(T*& array, int32_t used, int32_t& room) {
    if (used < room) return true;
    int32_t grown = room < 8 ? 8 : room > 0x10000000 ? -1 : room * 2;
    if (grown < 0) return false;
    void* block = tesk_realloc(array, (int32_t)(sizeof(T) * (size_t)grown));
    if (!block) return false;
    array = static_cast<T*>(block);
    room = grown;
    return true;
}

// A key equal to the most recent one adds nothing: the strings that follow join it.
void add_key(tdict* t, const char* key, size_t n) {
    if (t->num_keys > 0) {
        const char* last = t->keys[t->num_keys - 1];
        if (strlen(last) == n && memcmp(last, key, n) == 0) return;
    }
    int32_t key_room = t->key_room, first_room = t->key_room;
    if (!make_room(t->keys, t->num_keys, key_room) || !make_room(t->first, t->num_keys, first_room)) return;
    t->key_room = key_room < first_room ? key_room : first_room;
    char* copy = copy_text(key, n);
    if (!copy) return;
    t->keys[t->num_keys] = copy;
    t->first[t->num_keys] = t->num_strings;
    t->num_keys++;
}

// Strings belong to the last key added; before any key there is nothing to join.
void add_string(tdict* t, const char* s, size_t n) {
    if (t->num_keys == 0 || !make_room(t->strings, t->num_strings, t->string_room)) return;
    char* copy = copy_text(s, n);
    if (copy) t->strings[t->num_strings++] = copy;
}

// The first key character of a line, or null when a "/" or the end comes first.
const char* find_key(const char* p) {
    for (; *p && *p != '/'; p++)
        if (is_key_char((uint8_t)*p)) return p;
    return nullptr;
}

// Adds the run of key characters at p; returns the position after it.
const char* take_key(tdict* t, const char* p) {
    const char* end = p;
    while (is_key_char((uint8_t)*end))
        end++;
    add_key(t, p, (size_t)(end - p));
    return end;
}

const char* skip_colons_and_blanks(const char* p) {
    while (*p == ':' || *p == ' ')
        p++;
    return p;
}

void read_config_line(tdict* t, const char* line) {
    if (!line[0] || line[0] == '/') return;
    const char* p = find_key(line);
    if (!p) return;
    p = take_key(t, p);
    bool list = p[0] == ':' && p[1] == ':';
    p = skip_colons_and_blanks(p);
    if (!list) {
        if (*p) add_string(t, p, strlen(p));
        return;
    }
    while (*p) {
        const char* end = p;
        while (*end && *end != ' ')
            end++;
        add_string(t, p, (size_t)(end - p));
        while (*end == ' ')
            end++;
        p = end;
    }
}

// One line inside a block; false when the line ends the block.
bool read_block_line(tdict* t, const char* p) {
    while (*p && *p != '/') {
        if (strchr(p, '}')) return false;
        const char* open = strchr(p, '"');
        if (!open) break;
        const char* close = strchr(open + 1, '"');
        size_t n = close ? (size_t)(close - open - 1) : strlen(open + 1);
        add_string(t, open + 1, n);
        if (!close) break;
        p = close + 1;
    }
    return true;
}

} // namespace

int is_key_char(int c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

tdict* tesk_load_stable_config_from_file(tbuffer* stream) {
    if (!stream) return nullptr;
    tdict* t = new_table();
    if (!t) return nullptr;
    char line[LINE_SIZE];
    while (tesk_fgets_sensitive(line, LINE_SIZE, stream))
        read_config_line(t, line);
    return t;
}

tdict* tesk_load_stable_config(const char* path) {
    tbuffer* stream = tesk_fopen(path, "r");
    if (!stream) return nullptr;
    tdict* t = tesk_load_stable_config_from_file(stream);
    tesk_fclose(stream);
    return t;
}

tdict* tesk_load_stable_from_file(tbuffer* stream) {
    if (!stream) return nullptr;
    tdict* t = new_table();
    if (!t) return nullptr;
    char line[LINE_SIZE];
    bool in_block = false;
    while (tesk_fgets_sensitive(line, LINE_SIZE, stream)) {
        if (in_block) {
            in_block = read_block_line(t, line);
        } else if (line[0] && line[0] != '/') {
            const char* key = find_key(line);
            if (!key) continue;
            take_key(t, key);
            in_block = true;
        }
    }
    return t;
}

tdict* tesk_load_stable(const char* path) {
    tbuffer* stream = tesk_fopen(path, "r");
    if (!stream) return nullptr;
    tdict* t = tesk_load_stable_from_file(stream);
    tesk_fclose(stream);
    return t;
}

void tesk_destroy_stable(tdict* t) {
    if (!t) return;
    for (int32_t i = 0; i < t->num_keys; i++)
        tesk_free(t->keys[i]);
    for (int32_t i = 0; i < t->num_strings; i++)
        tesk_free(t->strings[i]);
    tesk_free(t->keys);
    tesk_free(t->strings);
    tesk_free(t->first);
    tesk_free(t);
    tesk_items_created--;
}

// The index of the first key equal to key, or -1.
static int32_t find_entry(const tdict* t, const char* key) {
    if (!t || !key) return -1;
    for (int32_t i = 0; i < t->num_keys; i++)
        if (strcmp(t->keys[i], key) == 0) return i;
    return -1;
}

int32_t tdict_entries(const tdict* t, const char* key) {
    int32_t k = find_entry(t, key);
    if (k < 0) return 0;
    int32_t end = k + 1 < t->num_keys ? t->first[k + 1] : t->num_strings;
    return end - t->first[k];
}

const char* tesk_sts(const tdict* t, const char* key, int32_t n) {
    int32_t k = find_entry(t, key);
    if (k < 0 || n < 0 || n >= tdict_entries(t, key)) return tesk_no_stable_string;
    return t->strings[t->first[k] + n];
}
