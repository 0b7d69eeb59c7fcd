// The packager's parameter text and the names taken from it: words, option values, the
// -p and -e texts, and the checks that keep every written path below the output folder.
#include "tools.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    param_list* list = extract_parameters(text.c_str());
    if (!list) return 0;
    if (list->count < 0 || list->count > PARAM_WORDS - 1) __builtin_trap();
    for (int32_t i = 0; i < list->count; i++) {
        const char* word = list->words[i];
        char safe[64];
        make_safe_file_name(word, safe, sizeof safe);
        // A safe name is one path part that cannot climb.
        if (strchr(safe, '/') || strchr(safe, '\\') || safe[0] == '.') __builtin_trap();
        if (is_contained_name(word) && (word[0] == '/' || strstr(word, "../") == word)) __builtin_trap();
    }
    is_contained_name(list->e_text);
    return 0;
}
