// Binary cartridge files: the ".q6.rom" image or code, the PNG cartridge with the image
// in the low bits of its pixels, the hexadecimal ROM text, web-page and plain Lua
// imports, the order in which a file of any kind is tried, and the ".q6" extension rule.
#include "shell.h"
#include "text_import.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Only the text is lowered, so the needle must be given in lower case; a null text counts as
// empty. The match may fall anywhere, so "a.rom.png" holds ".rom".
bool contains_nocase(const char* text, const char* needle) {
    std::string lower = text ? text : "";
    for (char& c : lower)
        c = (char)tolower((unsigned char)c);
    return lower.find(needle) != std::string::npos;
}

// Packs the 40 hexadecimal characters of the digest pairwise into 20 bytes, high digit first, as
// the PNG footer stores them.
void hex_digits_of_sha1(const uint8_t* data, int32_t length, uint8_t* out) {
    sha1_hex text;
    tesk_sha1(data, length, text);
    for (int i = 0; i < 20; i++)
        out[i] = (uint8_t)(hexchar2int(text[i * 2]) << 4 | hexchar2int(text[i * 2 + 1]));
}

void print_compress_failure() {
    qubi_print_col("could not compress code\n", 8);
}

// The code text as lines of 32 bytes in hexadecimal, for the clipboard.
std::string hexdump(const uint8_t* data, int32_t length) {
    std::string text;
    char pair[3];
    for (int32_t i = 0; i < length; i++) {
        snprintf(pair, sizeof pair, "%02x", data[i]);
        text += pair;
        // A line break follows every 32nd byte, so a length that is not a multiple of 32 ends
        // without one.
        if (i % 32 == 31) text += '\n';
    }
    return text;
}

} // namespace

// ---- ROM files ----

int32_t save_qubi6_cart_rom_ex(qubi6_cart* cart, const char* path, int32_t code_only) {
    // The image is built with includes flattened; any nonzero result, a failed flattening among
    // them, is reported as failing compression.
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    if (save_qubi6_cart_32k_ex(cart, image.data(), 1) != 0) {
        print_compress_failure();
        return 1;
    }
    // The length comes from the save call just above and must be read before any other image save
    // replaces it.
    int32_t code_length = last_save_qubi6_cart_32k_ex_comp_len;
    const uint8_t* code = image.data() + CART_ROM_SIZE;
    char message[128];
    // "@clip" anywhere in the path puts a hexdump of the compressed code on the clipboard and
    // writes no file.
    if (strstr(path, "@clip")) {
        tesk_set_clipboard_text(hexdump(code, code_length).c_str());
        snprintf(message, sizeof message, "hexdump %d bytes to clipboard", code_length);
        qubi_print(message);
        return 0;
    }
    tbuffer* f = tesk_fopen(path, "wb");
    if (!f) return 1;
    // A code-only file is at most CART_CODE_AREA bytes long, which is what the loader takes as the
    // sign of code only.
    if (code_only) {
        tesk_fwrite(code, 1, (size_t)code_length, f);
        snprintf(message, sizeof message, "writing %d bytes (code only)", code_length);
    } else {
        tesk_fwrite(image.data(), 1, CART_IMAGE_SIZE, f);
        snprintf(message, sizeof message, "writing %d bytes", CART_IMAGE_SIZE);
    }
    qubi_print(message);
    tesk_fclose(f);
    return 0;
}

int32_t save_qubi6_cart_rom(qubi6_cart* cart, const char* path) {
    return save_qubi6_cart_rom_ex(cart, path, 0);
}

qubi6_cart* load_qubi6_cart_rom(const char* path) {
    tbuffer* file = tesk_load_file(path);
    if (!file) return nullptr;
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    // Bytes past CART_IMAGE_SIZE are ignored, and a shorter file leaves the rest of the image
    // zero.
    int32_t length = file->length < CART_IMAGE_SIZE ? file->length : CART_IMAGE_SIZE;
    memcpy(image.data(), file->data, (size_t)length);
    if (file->length <= CART_CODE_AREA) {
        // Code only: it moves to the code area.
        memmove(image.data() + CART_ROM_SIZE, image.data(), CART_CODE_AREA);
        memset(image.data(), 0, CART_ROM_SIZE);
    }
    tesk_fclose(file);
    qubi6_cart* cart = tesk_create_qubi6_cart();
    load_qubi6_cart_32k(cart, image.data());
    // A ROM file carries no version, so the current one is assumed.
    cart->cart_version = CART_VERSION;
    return cart;
}

// ---- PNG cartridges ----

int32_t save_qubi6_cart_png_ex(qubi6_cart* cart, const char* path, int32_t flatten) {
    std::vector<uint8_t> data(CART_PNG_DATA_SIZE);
    if (save_qubi6_cart_32k_ex(cart, data.data(), flatten) != 0) {
        print_compress_failure();
        return 2;
    }
    // The footer follows the image: the version byte, fixed bytes and the platform character in
    // bytes 0 to 5, then the 20 digest bytes that the loader checks.
    uint8_t* footer = data.data() + CART_IMAGE_SIZE;
    footer[0] = CART_VERSION;
    footer[1] = 0;
    footer[2] = 2;
    footer[3] = 5;
    footer[4] = (uint8_t)get_platform_char();
    footer[5] = 6;
    hex_digits_of_sha1(data.data(), CART_IMAGE_SIZE, footer + 6);
    tbitmap* picture = make_cart_picture(cart);
    if (!picture) return 2;
    // Each data byte is spread over one pixel, two bits per channel: channel 0 gets bits 0-1,
    // channel 1 bits 2-3, channel 2 bits 4-5, channel 3 bits 6-7. Byte 0xb4 (1011 0100) gives 00,
    // 01, 11, 10.
    for (int32_t i = 0; i < CART_PNG_DATA_SIZE; i++) {
        // 0xAARRGGBB words: bytes B, G, R, A in memory.
        uint8_t* p = picture->rows[i / CART_PNG_W] + (i % CART_PNG_W) * 4;
        uint8_t byte = data[(size_t)i];
        for (int32_t channel = 0; channel < 4; channel++)
            p[channel] = (uint8_t)((p[channel] & 0xfc) | ((byte >> (channel * 2)) & 3));
    }
    tesk_save_png(path, picture);
    tesk_destroy_bitmap(picture);
    return 0;
}

int32_t save_qubi6_cart_png(qubi6_cart* cart, const char* path) {
    return save_qubi6_cart_png_ex(cart, path, 0);
}

int32_t save_qubi6_cart_png_flattened(qubi6_cart* cart, const char* path) {
    return save_qubi6_cart_png_ex(cart, path, 1);
}

qubi6_cart* load_qubi6_cart_png_from_file(tbuffer* stream) {
    // Every failing exit sets its own code, so CART_PNG_READ remains only after a successful load.
    app.png_error = CART_PNG_READ;
    if (!stream) {
        app.png_error = CART_PNG_NO_FILE;
        return nullptr;
    }
    tbitmap* picture = tesk_load_png_from_file(stream);
    if (!picture) {
        app.png_error = CART_PNG_NOT_PNG;
        return nullptr;
    }
    // Only the exact cartridge size is accepted, since the data position of each byte depends on
    // the width.
    if (picture->w != CART_PNG_W || picture->h != CART_PNG_H) {
        tesk_destroy_bitmap(picture);
        app.png_error = CART_PNG_WRONG_SIZE;
        return nullptr;
    }
    std::vector<uint8_t> data(CART_PNG_DATA_SIZE);
    for (int32_t i = 0; i < CART_PNG_DATA_SIZE; i++) {
        const uint8_t* p = picture->rows[i / CART_PNG_W] + (i % CART_PNG_W) * 4;
        // The reverse of the writer's packing: the two low bits of channels 0 to 3 become bits
        // 0-1, 2-3, 4-5 and 6-7.
        data[(size_t)i] = (uint8_t)((p[0] & 3) | (p[1] & 3) << 2 | (p[2] & 3) << 4 | (p[3] & 3) << 6);
    }
    tesk_destroy_bitmap(picture);
    const uint8_t* footer = data.data() + CART_IMAGE_SIZE;
    int32_t version = footer[0];
    // A newer version is refused unless tconfig.accept_future is set, and then only a message is
    // shown.
    if (version > CART_VERSION) {
        if (!tconfig.accept_future) {
            char message[64];
            snprintf(message, sizeof message, "future version: %d", version);
            qubi_print(message);
            app.png_error = CART_PNG_FUTURE;
            return nullptr;
        }
        show_message("loading future cart version", 1500);
    }
    uint8_t hash[20];
    hex_digits_of_sha1(data.data(), CART_IMAGE_SIZE, hash);
    bool stored = false;
    for (int i = 0; i < 20; i++)
        stored |= footer[6 + i] != 0;
    // An all-zero stored hash means the writer did not sign the data.
    if (stored && memcmp(hash, footer + 6, 20) != 0) {
        qubi_print("cartridge data is corrupted");
        app.png_error = CART_PNG_CORRUPTED;
        return nullptr;
    }
    qubi6_cart* cart = tesk_create_qubi6_cart();
    // Unlike the ROM and web-page loaders, the version is taken from the footer; the label is
    // added by the callers that know the path.
    cart->cart_version = version;
    load_qubi6_cart_32k(cart, data.data());
    return cart;
}

qubi6_cart* load_qubi6_cart_png(const char* path) {
    tbuffer* f = tesk_fopen(path, "rb");
    qubi6_cart* cart = load_qubi6_cart_png_from_file(f);
    tesk_fclose(f);
    if (cart) cart->label = create_label_from_file(path);
    return cart;
}

// ---- text and web-page imports ----

qubi6_cart* load_qubi6_cart_hex(const char* path) {
    // Strictly positional: ROM byte i comes from characters 2i and 2i+1, with no separators
    // allowed.
    tbuffer* f = tesk_fopen(path, "r");
    if (!f) return nullptr;
    std::vector<char> text(0x8600 + 1);
    size_t n = tesk_fread(text.data(), 1, 0x8600, f);
    tesk_fclose(f);
    qubi6_cart* cart = tesk_create_qubi6_cart();
    for (int32_t i = 0; i < CART_ROM_SIZE; i++) {
        int32_t value = 0;
        // Reading a pair stops at its first non-hex character or at the file's end, so "1f" gives
        // 0x1f, "az" gives 0xa and a missing pair 0. The code stays empty.
        for (size_t at = (size_t)i * 2; at < (size_t)i * 2 + 2 && at < n && isxdigit((unsigned char)text[at]);
             at++)
            value = value * 16 + hexchar2int(text[at]);
        qubi6_poke(nullptr, cart, i, value);
    }
    return cart;
}

bool read_imported_text(const char* path, size_t cut, std::string& out) {
    tbuffer* f = tesk_fopen(path, "rb");
    if (!f) return false;
    constexpr int32_t MAX_BYTES = 0x1ffff;
    std::vector<uint8_t> bytes(MAX_BYTES);
    auto n = (int32_t)tesk_fread(bytes.data(), 1, MAX_BYTES, f);
    tesk_fclose(f);
    const uint8_t* b = bytes.data();
    auto starts = [&](std::initializer_list<int> prefix) {
        int32_t i = 0;
        for (int v : prefix)
            if (i >= n || b[i++] != v) return false;
        return true;
    };
    // The block is zeroed, so bytes past the end read as 0.
    bool tail_nonzero = b[2] || b[3];
    // Byte-order marks: 00 00 FE FF is UTF-32 with the character in byte 3, EF BB BF is UTF-8 and
    // skipped, FF FE 00 00 is UTF-32 with the character in byte 0. The two-byte marks count as
    // UTF-16 only when the next two bytes are not both zero.
    int32_t unit = 1, character = 0, start = 0;
    if (starts({0, 0, 0xfe, 0xff}))
        unit = 4, character = 3, start = 4;
    else if (starts({0xef, 0xbb, 0xbf}))
        start = 3;
    else if (starts({0xfe, 0xff}) && tail_nonzero)
        unit = 2, character = 1, start = 2;
    else if (starts({0xff, 0xfe, 0, 0}))
        unit = 4, start = 4;
    else if (starts({0xff, 0xfe}) && tail_nonzero)
        unit = 2, start = 2;
    // Every unit may become "_x" and two digits a byte.
    std::string text;
    text.reserve((size_t)n * 5 + 2);
    char digits[3];
    // A unit with any nonzero byte beside its character byte is written as "_x" and all its bytes
    // in hex: the UTF-16 unit with bytes b1 03 becomes "_xb103". Carriage returns are dropped.
    for (int32_t at = start; at + unit <= n; at += unit) {
        bool wide = false;
        for (int32_t k = 0; k < unit; k++)
            wide |= k != character && b[at + k] != 0;
        if (wide) {
            text += "_x";
            for (int32_t k = 0; k < unit; k++) {
                snprintf(digits, sizeof digits, "%02x", b[at + k]);
                text += digits;
            }
        } else if (b[at + character] != 13) {
            text += (char)b[at + character];
        }
    }
    text += '\n';
    std::vector<char> glyphs(text.size() + 1);
    convert_escaped_to_glyphs(text.c_str(), glyphs.data());
    // strnlen stops at a NUL as well as at cut, so a zero byte in the file ends the text.
    out.assign(glyphs.data(), strnlen(glyphs.data(), cut));
    return true;
}

qubi6_cart* load_qubi6_cart_lua(const char* path) {
    std::string text;
    // cut 65534 leaves room for the added newline and NUL in 65536 bytes. The text already ends in
    // a newline unless it was cut, so the code usually ends in two.
    if (!read_imported_text(path, 65534, text)) return nullptr;
    qubi6_cart* cart = tesk_create_qubi6_cart();
    memcpy(cart->code, text.data(), text.size());
    cart->code[text.size()] = '\n';
    cart->code[text.size() + 1] = 0;
    return cart;
}

qubi6_cart* load_qubi6_cart_js(const char* path) {
    tbuffer* file = tesk_load_file(path);
    if (!file) return nullptr;
    std::string text(reinterpret_cast<const char*>(file->data), (size_t)file->length);
    tesk_fclose(file);
    size_t at = text.find("_cartdat=[");
    if (at == std::string::npos) return nullptr;
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    // Any non-digit characters between numbers are skipped, minus signs among them. Each number
    // keeps only its low 8 bits (300 becomes 44), and numbers missing at the end leave zeros.
    for (int32_t i = 0; i < CART_IMAGE_SIZE; i++) {
        while (at < text.size() && !isdigit((unsigned char)text[at]))
            at++;
        uint32_t value = 0;
        while (at < text.size() && isdigit((unsigned char)text[at]))
            value = value * 10 + (uint32_t)(text[at++] - '0');
        image[(size_t)i] = (uint8_t)value;
    }
    qubi6_cart* cart = tesk_create_qubi6_cart();
    load_qubi6_cart_32k(cart, image.data());
    cart->cart_version = CART_VERSION;
    return cart;
}

// ---- any kind of file ----

qubi6_cart* load_qubi6_cart_any_format(const char* path) {
    // The order tried: PNG (with a label from the path), then tesk_load_qubi6_cart, then ".rom" or
    // ".lua" anywhere in the path. Hex and web-page files are not tried.
    tbuffer* f = tesk_fopen(path, "rb");
    qubi6_cart* cart = f ? load_qubi6_cart_png_from_file(f) : nullptr;
    tesk_fclose(f);
    if (cart) {
        cart->label = create_label_from_file(path);
        return cart;
    }
    cart = tesk_load_qubi6_cart(path);
    if (cart) return cart;
    if (contains_nocase(path, ".rom")) return load_qubi6_cart_rom(path);
    if (contains_nocase(path, ".lua")) return load_qubi6_cart_lua(path);
    return nullptr;
}

void inject_q6_extention(const char* name, char* out) {
    // A name that already holds ".q6" anywhere, ".q6.png" included, is copied unchanged.
    if (contains_nocase(name, ".q6")) {
        tesk_strlcpy(out, name, 1024);
        return;
    }
    char folder[1024], base[1024], extension[1024];
    tesk_split_filename(name, folder, base, extension);
    std::string result = folder;
    result += base;
    // A ".png" or ".rom" extension keeps its place at the end, with ".q6" put before it; any other
    // extension, or none, gets ".q6" appended after it. The result is cut to 1024 bytes.
    if (contains_nocase(extension, ".png") || contains_nocase(extension, ".rom"))
        result += std::string(".q6") + extension;
    else
        result += std::string(extension) + ".q6";
    tesk_strlcpy(out, result.c_str(), 1024);
}
