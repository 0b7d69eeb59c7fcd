// The parameter text of the packager: plain words, one value per option letter, and the
// texts of -p and -e.
#include "shell.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

// The one shared result: each call of extract_parameters clears and refills it and returns its
// address, so a pointer from an earlier call sees the new contents.
param_list param_list0;

namespace {

// The leading integer of a word as "%d" reads it, held within 32 bits; 0 when none.
int32_t word_value(const char* word) {
    char* end = nullptr;
    long v = strtol(word, &end, 10);
    if (end == word) return 0;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

bool is_separator(char c) {
    return c == ' ' || c == ',' || c == '\t';
}

} // namespace

param_list* extract_parameters(const char* text) {
    param_list& list = param_list0;
    memset(&list, 0, sizeof list);
    // Every option slot starts at -1, so an option that never appears reads -1 rather than 0; the
    // slots are indexed by the option letter.
    for (int32_t c = 0; c < 255; c++)
        list.values[c] = -1;
    if (!text) return &list;

    std::string copy = text;
    int32_t pending = 0;
    size_t i = 0;
    while (i < copy.size()) {
        while (i < copy.size() && is_separator(copy[i]))
            i++;
        if (i >= copy.size()) break;
        size_t start = i;
        while (i < copy.size() && !is_separator(copy[i]))
            i++;
        std::string word = copy.substr(start, i - start);

        // The word after a value-taking option is its value whatever it looks like, so "-p 3" sets
        // values['p'] to 3 and p_text to "3"; an option at the very end keeps -1.
        if (pending) {
            list.values[pending] = word_value(word.c_str());
            if (pending == 'p') tesk_strlcpy(list.p_text, word.c_str(), sizeof list.p_text);
            if (pending == 'e') tesk_strlcpy(list.e_text, word.c_str(), sizeof list.e_text);
            pending = 0;
        } else if (word[0] == '-') {
            char letter = word.size() > 1 ? word[1] : 0;
            // A lone "-", an upper-case letter or a digit ends the whole parse with nullptr after
            // the console message.
            if (letter < 'a' || letter > 'z') {
                qubi_print("bad argument");
                return nullptr;
            }
            // These five letters are flags: they become 1 and take no following word.
            if (strchr("fjltw", letter))
                list.values[(uint8_t)letter] = 1;
            else
                pending = letter;
        } else if (list.count < PARAM_WORDS - 1) {
            tesk_strlcpy(list.words[list.count++], word.c_str(), sizeof list.words[0]);
        }
    }
    return &list;
}
