// The clipboard: SDL's while video runs, otherwise a store inside the process, so that
// copy and paste still work headless.
#include "host.h"

#include <SDL.h>

#include <cstring>
#include <string>

// This store is used only while SDL video is not initialised.
static std::string local_clipboard;

static bool system_clipboard() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

int tesk_set_clipboard_text(const char* text) {
    // Null is stored as empty text. With SDL, its result is returned as it is.
    if (!text) text = "";
    if (system_clipboard()) return SDL_SetClipboardText(text);
    local_clipboard = text;
    return 0;
}

// Does nothing and always returns 0.
int tesk_set_clipboard_text_preemptive(const char* text) {
    return 0;
}

char* tesk_get_clipboard_text() {
    char* sdl_text = system_clipboard() ? SDL_GetClipboardText() : nullptr;
    const char* text = system_clipboard() ? (sdl_text ? sdl_text : "") : local_clipboard.c_str();
    size_t n = strlen(text);
    // The caller frees the copy with tesk_free. The copy is null when it cannot be allocated, and
    // the SDL text is freed here either way.
    char* copy = n < TMEM_LIMIT ? static_cast<char*>(tesk_malloc((uint32_t)n + 1)) : nullptr;
    if (copy) memcpy(copy, text, n + 1);
    SDL_free(sdl_text);
    return copy;
}

int tesk_has_clipboard_text() {
    if (system_clipboard()) return SDL_HasClipboardText() ? 1 : 0;
    return local_clipboard.empty() ? 0 : 1;
}

int tesk_save_clipboard_to_file(const char* path) {
    // Returns 1 without touching the file when there is no text or the file cannot be opened.
    if (!tesk_has_clipboard_text()) return 1;
    tbuffer* f = tesk_fopen(path, "wb");
    if (!f) return 1;
    char* text = tesk_get_clipboard_text();
    if (text) tesk_fwrite(text, 1, strlen(text), f);
    tesk_free(text);
    tesk_fclose(f);
    return 0;
}

int tesk_load_clipboard_from_file(const char* path) {
    constexpr uint32_t LIMIT = 1048576;
    tbuffer* f = tesk_fopen(path, "rb");
    if (!f) return 1;
    // Reads at most 1048576 bytes, and the extra byte holds the terminator. A zero byte in the
    // file ends the text early, and 0 is returned even when the allocation fails.
    auto* text = static_cast<char*>(tesk_malloc(LIMIT + 1));
    if (text) {
        size_t n = tesk_fread(text, 1, LIMIT, f);
        text[n] = 0;
        tesk_set_clipboard_text(text);
        tesk_free(text);
    }
    tesk_fclose(f);
    return 0;
}
