// The key tables, key queries and the typed-key queue.
#include "tesk.h"

#include <cstring>

// Holds the state of each scancode in teskkey, its previous state in last_teskkey and a block
// mask, which tesk_get_key_state reads together. Typed keys wait in a 32-entry queue that
// tesk_readkey drains oldest first, pumping host messages while it is empty.
uint8_t teskkey[512];
uint8_t last_teskkey[512];
uint8_t block_teskkey[512];
int32_t teskkey_buffer[32];
int32_t teskkey_buffer_pos = 0;

int tesk_keys_init() {
    memset(teskkey, 0, sizeof teskkey);
    memset(last_teskkey, 0, sizeof last_teskkey);
    memset(block_teskkey, 0, sizeof block_teskkey);
    return 0;
}

int tesk_keys_exit() {
    return 0;
}

// The first of two scancodes that reads non-zero, or -1.
static int32_t either(int32_t a, int32_t b) {
    if (tesk_get_key_state(a)) return a;
    if (tesk_get_key_state(b)) return b;
    return -1;
}

int32_t tesk_get_key_state(int32_t key) {
    // Negative codes are modifiers, each reading whichever of its two scancodes is down first;
    // unknown ones read 0.
    if (key < 0) {
        int32_t k = -1;
        switch (key) {
        case TESKKEY_SHIFT: k = either(225, 229); break;
        case TESKKEY_ALT: k = either(226, 230); break;
        case TESKKEY_GUI: k = either(500, 501); break;
        case TESKKEY_EXTRA: k = either(502, 503); break;
        case TESKKEY_CTRL:
            k = either(224, 228);
            // With neither control scancode down, Ctrl reads the GUI keys.
            if (k < 0) return tesk_get_key_state(TESKKEY_GUI);
            break;
        default: return 0;
        }
        return k < 0 ? 0 : tesk_get_key_state(k);
    }
    if (key > 511) return 0;
    if (teskkey[key] == 0 || block_teskkey[key]) return 0;
    // Down and also down last time reads 1, unless the state is 3; state 1 with last 0 reads 3.
    if (teskkey[key] != 3 && last_teskkey[key]) return 1;
    return 3;
}

int32_t tesk_get_any_key_down() {
    for (int32_t k = 0; k < 512; k++)
        if (k != 57 && teskkey[k]) return k;
    return 0;
}

int32_t tesk_keypressed() {
    return teskkey_buffer_pos > 0 ? 1 : 0;
}

int32_t tesk_readkey() {
    while (teskkey_buffer_pos <= 0) {
        // A quit request ends the wait too, so the caller is never stuck.
        if (tesk_quit) return 0;
        tesk_handle_messages();
    }
    int32_t key = teskkey_buffer[0];
    memmove(teskkey_buffer, teskkey_buffer + 1, sizeof(int32_t) * (size_t)(teskkey_buffer_pos - 1));
    teskkey_buffer_pos--;
    return key;
}
