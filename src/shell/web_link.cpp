// The web-player address: a link whose query carries the compressed code and the sprite
// sheet, made on "save @url" and read back by the options url_code and url_gfx; and the
// streaming base64 coder with its standard and URL alphabets.
#include "host.h"
#include "shell.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Turns a cartridge into a web-player link and reads one back. The compressed code goes into the c
// parameter as base64, and the sprite sheet goes into g as run-length symbols taken from the URL
// alphabet. The base64 coder streams: its encode and decode states carry leftover bits between
// calls to the block functions, and blockend adds the tail and padding. Which alphabet is used
// depends on app.base64_mode, which url_mode holds at 1 for one link, and decode_mapping is
// rebuilt whenever that mode differs from last_base64_mode.
int32_t decode_mapping[256];
// Starts at -1, a mode no caller sets, so the first decode builds the table.
int32_t last_base64_mode = -1;

namespace {

constexpr char STANDARD_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char URL_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
constexpr int32_t CODE_TEXT_CAPACITY = 0x4000;
constexpr int32_t LONGEST_SPRITE_RUN = 67;
constexpr int32_t SHEET_PIXELS = 128 * 128;

// Mode 1 selects the URL alphabet; every other mode value selects the standard one.
const char* alphabet() {
    return app.base64_mode == 1 ? URL_ALPHABET : STANDARD_ALPHABET;
}

// The URL alphabet for the duration of one link, as the coder's callers expect.
struct url_mode {
    // Each return path of build_cart_url and load_data_from_url sets the mode back to 0 through
    // the destructor.
    url_mode() { app.base64_mode = 1; }
    ~url_mode() { app.base64_mode = 0; }
};

// Reverses sprite_run_text. The low 4 bits of a symbol give the colour and bits 4–5 give k; k of
// 0–2 is a run of k+1. For k of 3, the next symbol plus 4 gives the run length, so "xC" means 6
// pixels of colour 1. Pixels are filled row by row up to 16384, and those past the text are left
// untouched.
void paint_runs(const char* gfx, tbitmap* sheet) {
    int32_t pixel = 0;
    for (const char* p = gfx; *p && pixel < SHEET_PIXELS; p++) {
        int32_t v = base64_decode_value((uint8_t)*p);
        int32_t k = (v >> 4) & 3;
        int32_t run = k + 1;
        // A k of 3 as the last symbol has no length after it, so its run stays 4.
        if (k == 3 && p[1]) run = base64_decode_value((uint8_t) * ++p) + 4;
        for (; run > 0 && pixel < SHEET_PIXELS; run--, pixel++)
            sheet->rows[pixel / 128][pixel % 128] = uint8_t(v & 0xf);
    }
}

} // namespace

// ---- base64 ----

void base64_init_encodestate(base64_encodestate* state) {
    *state = {};
}

// Values outside 0..63 come out as '='.
char base64_encode_value(int32_t v) {
    return v >= 0 && v < 64 ? alphabet()[v] : '=';
}

// Turns each 3 bytes into 4 characters over steps 0–2, and result keeps the bits not yet written.
// For example, 'M' (77) at step 0 writes 77>>2=19, which is 'T', and keeps (77&3)<<4=16 for the
// next call or for blockend.
int32_t base64_encode_block(const uint8_t* data, int32_t length, char* out, base64_encodestate* state) {
    char* start = out;
    for (int32_t i = 0; i < length; i++) {
        uint8_t b = data[i];
        switch (state->step) {
        case 0:
            *out++ = base64_encode_value(b >> 2);
            state->result = (b & 3) << 4;
            state->step = 1;
            break;
        case 1:
            *out++ = base64_encode_value(state->result | b >> 4);
            state->result = (b & 15) << 2;
            state->step = 2;
            break;
        default:
            *out++ = base64_encode_value(state->result | b >> 6);
            *out++ = base64_encode_value(b & 63);
            state->step = 0;
            state->stepcount = state->stepcount == 17 ? 0 : state->stepcount + 1;
            break;
        }
    }
    return int32_t(out - start);
}

// Writes the pending sextet and its padding. After one leftover byte (step 1) that is 3
// characters, so block's "T" plus "Q==" makes "TQ=="; after two bytes (step 2) it is 2 characters.
int32_t base64_encode_blockend(char* out, base64_encodestate* state) {
    if (state->step == 0) return 0;
    out[0] = base64_encode_value(state->result);
    out[1] = '=';
    if (state->step == 2) return 2;
    out[2] = '=';
    return 3;
}

void base64_init_decodestate(base64_decodestate* state) {
    *state = {};
}

// The character is masked to a byte; characters outside the current alphabet map to -1.
int32_t base64_decode_value(int32_t ch) {
    if (last_base64_mode != app.base64_mode) {
        for (int32_t& m : decode_mapping)
            m = -1;
        const char* letters = alphabet();
        for (int32_t v = 0; v < 64; v++)
            decode_mapping[(uint8_t)letters[v]] = v;
        last_base64_mode = app.base64_mode;
    }
    return decode_mapping[ch & 0xff];
}

// Bytes come out at steps 1, 2 and 3, and plainchar carries the high bits. For "TQ==", 'T' (19)
// sets 76, then 'Q' (16) writes 76|1=77 ('M'), and the '=' characters are skipped.
int32_t base64_decode_block(const char* in, int32_t length, uint8_t* out, base64_decodestate* state) {
    uint8_t* start = out;
    for (int32_t i = 0; i < length; i++) {
        // Padding and stray characters (line breaks, blanks) carry no bits.
        int32_t v = base64_decode_value((uint8_t)in[i]);
        if (v < 0) continue;
        switch (state->step) {
        case 0: state->plainchar = v << 2; break;
        case 1:
            *out++ = uint8_t(state->plainchar | v >> 4);
            state->plainchar = (v & 15) << 4;
            break;
        case 2:
            *out++ = uint8_t(state->plainchar | v >> 2);
            state->plainchar = (v & 3) << 6;
            break;
        default: *out++ = uint8_t(state->plainchar | v); break;
        }
        state->step = (state->step + 1) & 3;
    }
    return int32_t(out - start);
}

// ---- the link ----

std::string sprite_run_text(tbitmap* gfx) {
    // An empty string, which omits g from the link, comes back when the sheet is missing, smaller
    // than 128×128, or entirely colour 0.
    std::string text;
    if (!gfx || gfx->w < 128 || gfx->h < 128) return text;
    auto colour = [gfx](int32_t i) { return gfx->rows[i / 128][i % 128] & 0xf; };
    // Trailing colour-0 pixels are dropped.
    int32_t n = SHEET_PIXELS;
    while (n > 0 && colour(n - 1) == 0)
        n--;
    for (int32_t i = 0; i < n;) {
        int32_t k = colour(i), r = 1;
        // Runs are capped at 67, which is 63+4, the longest a length symbol can hold.
        while (i + r < n && r < LONGEST_SPRITE_RUN && colour(i + r) == k)
            r++;
        // Runs of 1–3 fit in one symbol of value 0..47. A longer run writes 48|k and then r-4, so
        // 5 pixels of colour 1 become "xB".
        if (r <= 3) {
            text += URL_ALPHABET[((r - 1) << 4) | k];
        } else {
            text += URL_ALPHABET[48 | k];
            text += URL_ALPHABET[r - 4];
        }
        i += r;
    }
    return text;
}

// Returns 1 when the save fails or the length is out of range, and 0 once out holds the link.
int32_t build_cart_url(qubi6_cart* cart, std::string& out) {
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    if (!cart || save_qubi6_cart_32k_ex(cart, image.data(), 1) != 0) return 1;
    int32_t length = last_save_qubi6_cart_32k_ex_comp_len;
    // Keeps ADDR_USER_DATA+length inside image, which is the slice encoded below.
    if (length < 0 || length > CART_IMAGE_SIZE - ADDR_USER_DATA) return 1;
    url_mode mode;
    // Holds 4 characters per 3 bytes, rounded up, plus padding, with room to spare.
    std::vector<char> code(size_t(length) * 4 / 3 + 8);
    base64_encodestate state;
    base64_init_encodestate(&state);
    int32_t n = base64_encode_block(image.data() + ADDR_USER_DATA, length, code.data(), &state);
    n += base64_encode_blockend(code.data() + n, &state);
    out = std::string(app.web_player_url) + "?c=" + std::string(code.data(), size_t(n));
    std::string runs = sprite_run_text(cart->gfx);
    if (!runs.empty()) out += "&g=" + runs;
    return 0;
}

void save_cart_to_url(qubi6_cart* cart) {
    std::string link;
    if (build_cart_url(cart, link) != 0) {
        qubi_print_col("could not compress code\n", 8);
        return;
    }
    auto length = int32_t(link.size());
    // The link goes to the clipboard only when shorter than URL_MAX_LENGTH, and the length is
    // printed either way.
    if (length >= URL_MAX_LENGTH) {
        qubi_print_col("** failed: url is too long", 9);
    } else {
        tesk_set_clipboard_text(link.c_str());
        qubi_print("copied url to clipboard");
    }
    qubi_print_2("%d / 2040 chars", length, 0);
}

// Either part may be null or empty and is then skipped; nothing happens at all without a working
// cartridge.
void load_data_from_url(const char* code, const char* gfx) {
    qubi6_cart* cart = qitem.cart;
    if (!cart) return;
    url_mode mode;
    if (code && code[0]) {
        auto length = int32_t(strnlen(code, 0x100000));
        // The decoder writes at most 3 bytes per 4 characters it accepts, so length*3/4+4 covers
        // it.
        std::vector<uint8_t> bytes(size_t(length) * 3 / 4 + 4);
        base64_decodestate state;
        base64_init_decodestate(&state);
        int32_t n = std::min(base64_decode_block(code, length, bytes.data(), &state), CODE_TEXT_CAPACITY);
        // The code area is cleared first, and decompress_mini is given one byte less than its
        // size, so the code keeps a terminating zero.
        memset(cart->code, 0, CART_CODE_SIZE);
        decompress_mini(bytes.data(), n, cart->code, CART_CODE_SIZE - 1);
        split_code_to_tabs();
    }
    if (gfx && gfx[0] && cart->gfx) {
        paint_runs(gfx, cart->gfx);
        sync_shared_gfx_to_map(cart);
    }
}
