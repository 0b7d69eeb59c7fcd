// The web-player link and its base64: the standard alphabet as RFC 4648 has it, the URL
// alphabet's two characters, stray characters and padding skipped, the sprite runs, the
// 2040-character limit, and the query texts read back into the working cartridge.
#include "capture_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Sets the global alphabet mode for this call only and puts it back to 0 afterwards, so every
// later test starts in the standard alphabet.
std::string encoded(const std::string& bytes, int32_t mode, size_t piece = 0) {
    app.base64_mode = mode;
    // Twice the input plus 8 covers base64's growth of 4 characters for every 3 bytes and the
    // padded end; 1 byte needs 4 characters and gets 10.
    std::vector<char> out(bytes.size() * 2 + 8);
    base64_encodestate state;
    base64_init_encodestate(&state);
    int32_t n = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // A piece of 0 becomes larger than the input, so the loop runs once over all bytes; an empty
    // input runs no block and only the end call writes.
    if (piece == 0) piece = bytes.size() + 1;
    // Each block carries on from the shared encoder state, so any piece size must give the same
    // text; std::min trims the last piece, e.g. 3000 bytes in pieces of 64 end with a piece of 56.
    for (size_t at = 0; at < bytes.size(); at += piece)
        n += base64_encode_block(data + at, int32_t(std::min(piece, bytes.size() - at)), out.data() + n,
                                 &state);
    // The end call flushes the 1 or 2 bytes still held in the state with "=" padding; n sums the
    // characters written by every call.
    n += base64_encode_blockend(out.data() + n, &state);
    app.base64_mode = 0;
    return std::string(out.data(), size_t(n));
}

// Decoding never yields more bytes than characters, so the text length plus 4 is enough; n is the
// count of bytes actually produced, and skipped characters add none.
std::string decoded(const std::string& text, int32_t mode) {
    app.base64_mode = mode;
    std::vector<uint8_t> out(text.size() + 4);
    base64_decodestate state;
    base64_init_decodestate(&state);
    int32_t n = base64_decode_block(text.data(), int32_t(text.size()), out.data(), &state);
    app.base64_mode = 0;
    return std::string(reinterpret_cast<char*>(out.data()), size_t(n));
}

// The vectors cover each remainder of the length modulo 3: one byte gets two "=", two bytes one,
// three none.
TEST(Base64, StandardAlphabetAsRfc4648) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, code] : vectors) {
        EXPECT_EQ(encoded(plain, 0), code) << plain;
        EXPECT_EQ(decoded(code, 0), plain) << code;
    }
    // However long, and in whatever pieces it comes: no line breaks, the same text.
    std::string long_text(3000, '\0');
    for (size_t i = 0; i < long_text.size(); i++)
        long_text[i] = char(i * 131 + (i >> 5));
    std::string whole = encoded(long_text, 0);
    // 3000 bytes are exactly 1000 groups of 3, so there are 4000 characters and no padding.
    EXPECT_EQ(whole.size(), 4000u);
    EXPECT_EQ(whole.find('\n'), std::string::npos);
    for (size_t piece : {1u, 2u, 5u, 64u})
        EXPECT_EQ(encoded(long_text, 0, piece), whole) << piece;
    EXPECT_EQ(base64_encode_value(64), '=');
    EXPECT_EQ(base64_encode_value(-1), '=');
}

TEST(Base64, UrlAlphabetRoundTripsEveryByte) {
    std::string all;
    for (int32_t i = 0; i < 256; i++)
        all += char(i);
    // Every byte value in order makes the text use the characters for 62 and 63, which the two
    // finds below depend on.
    std::string standard = encoded(all, 0), url = encoded(all, 1);
    ASSERT_EQ(standard.size(), url.size());
    for (size_t i = 0; i < url.size(); i++) {
        // URL mode must differ only at '+' and '/', which it writes as '_' and '-' at the same
        // positions.
        char want = standard[i] == '+' ? '_' : standard[i] == '/' ? '-' : standard[i];
        ASSERT_EQ(url[i], want) << i;
    }
    EXPECT_NE(url.find('_'), std::string::npos);
    EXPECT_NE(url.find('-'), std::string::npos);
    EXPECT_EQ(decoded(url, 1), all);

    // Stray characters and "=" padding carry no bits.
    std::string noisy;
    for (size_t i = 0; i < url.size(); i++)
        noisy += std::string(1, url[i]) + (i % 3 ? "" : " \n=+/");
    EXPECT_EQ(decoded(noisy, 1), all);
    EXPECT_EQ(decoded("Z m\n9 v", 0), "foo");
}

TEST(Base64, TheDecodeTableFollowsTheMode) {
    app.base64_mode = 1;
    EXPECT_EQ(base64_decode_value('_'), 62);
    EXPECT_EQ(base64_decode_value('-'), 63);
    EXPECT_EQ(base64_decode_value('+'), -1);
    app.base64_mode = 0;
    EXPECT_EQ(base64_decode_value('_'), -1);
    EXPECT_EQ(base64_decode_value('/'), 63);
    EXPECT_EQ(base64_decode_value('='), -1);
    EXPECT_EQ(base64_decode_value(0xff), -1);
    EXPECT_EQ(last_base64_mode, 0);
}

struct Links : CaptureMachine {
    std::string link() {
        std::string out;
        // A nonzero result is recorded as a failure, but the built text is still returned.
        EXPECT_EQ(build_cart_url(qitem.cart, out), 0);
        return out;
    }
    // Takes the text after the key up to the next '&', or to the end when find gives npos; a
    // missing key gives an empty string.
    static std::string query(const std::string& link, const char* key) {
        size_t at = link.find(key);
        if (at == std::string::npos) return "";
        at += strlen(key);
        return link.substr(at, link.find('&', at) - at);
    }
    std::string saved(std::string* clipboard) {
        // The clipboard is preset so that a refused save shows up as the text left unchanged; a
        // null clipboard read becomes an empty string.
        tesk_set_clipboard_text("before");
        testing::internal::CaptureStdout();
        save_cart_to_url(qitem.cart);
        std::string out = testing::internal::GetCapturedStdout();
        char* clip = tesk_get_clipboard_text();
        *clipboard = clip ? clip : "";
        tesk_free(clip);
        return out;
    }
};

TEST_F(Links, SpriteRuns) {
    tbitmap* gfx = qitem.cart->gfx;
    std::string plain = link();
    // rfind from position 0 matches only a prefix, so the link must begin with the player address.
    EXPECT_EQ(plain.rfind(app.web_player_url, 0), 0u);
    EXPECT_NE(plain.find("?c="), std::string::npos);
    EXPECT_EQ(plain.find("&g="), std::string::npos);

    struct tcase {
        int32_t first, count, colour;
        const char* runs;
    };
    const tcase cases[] = {
        {0, 1, 7, "H"},    {0, 3, 2, "i"},    {0, 4, 2, "yA"},         {0, 67, 1, "x-"},
        {0, 68, 1, "x-B"}, {5, 1, 15, "wBP"}, {128, 2, 0x1c, "w-w5c"},
    };
    for (const tcase& c : cases) {
        tesk_clear_bitmap(gfx);
        // Pixels are painted by linear index, row i / 128 and column i % 128; the case starting at
        // 128 with count 2 paints row 1, columns 0 and 1.
        for (int32_t i = c.first; i < c.first + c.count; i++)
            gfx->rows[i / 128][i % 128] = uint8_t(c.colour);
        EXPECT_EQ(sprite_run_text(gfx), c.runs) << c.runs;
        EXPECT_EQ(query(link(), "&g="), c.runs) << c.runs;
    }
}

TEST_F(Links, TheLengthLimit) {
    tbitmap* gfx = qitem.cart->gfx;
    // Alternating colours: one character a pixel.
    for (int32_t i = 0; i < 1900; i++)
        gfx->rows[i / 128][i % 128] = uint8_t(1 + (i & 1));
    tesk_strlcpy(app.web_player_url, "", sizeof app.web_player_url);
    // With an empty player address, rest is the length of everything else in the link.
    size_t rest = link().size();
    for (int32_t total : {2039, 2040}) {
        std::string address = "https://" + std::string(size_t(total) - rest - 9, 'a') + "/";
        tesk_strlcpy(app.web_player_url, address.c_str(), sizeof app.web_player_url);
        std::string made = link();
        ASSERT_EQ(made.size(), size_t(total));
        std::string clipboard;
        std::string printed = saved(&clipboard);
        // 2039 characters are copied and 2040 refused, so a link must stay below the 2040 shown as
        // the limit.
        if (total == 2039) {
            EXPECT_EQ(printed, "copied url to clipboard\n2039 / 2040 chars\n");
            EXPECT_EQ(clipboard, made);
        } else {
            EXPECT_EQ(printed, "** failed: url is too long\n2040 / 2040 chars\n");
            EXPECT_EQ(clipboard, "before");
        }
    }
}

TEST_F(Links, QueryTextsLoadBackIntoTheWorkingCartridge) {
    qubi6_cart* cart = qitem.cart;
    const char* code = "-- a tiny game\nfunction _draw() cls(3) print('hello', 40, 60, 7) end\n";
    tesk_strlcpy(cart->code, code, CART_CODE_SIZE);
    for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 0; x < 128; x++)
            cart->gfx->rows[y][x] = y < 40 ? uint8_t((x / 3 + y) & 15) : 0;
    std::string made = link();
    std::string c = query(made, "?c="), g = query(made, "&g=");
    ASSERT_FALSE(c.empty());
    ASSERT_FALSE(g.empty());

    // The sheet is copied before it is cleared, so the load can be checked against it pixel for
    // pixel.
    std::vector<uint8_t> sheet(cart->gfx->pixels, cart->gfx->pixels + 128 * 128);
    memset(cart->code, 0, CART_CODE_SIZE);
    tesk_clear_bitmap(cart->gfx);
    load_data_from_url(c.c_str(), g.c_str());
    EXPECT_STREQ(cart->code, code);
    EXPECT_EQ(std::vector<uint8_t>(cart->gfx->pixels, cart->gfx->pixels + 128 * 128), sheet);
    EXPECT_EQ(app.base64_mode, 0);

    // A run character at the very end paints 4 pixels; a length outside the alphabet is 3.
    struct tcase {
        const char* gfx;
        int32_t painted;
    };
    const tcase cases[] = {{"1", 4}, {"1*", 3}, {"1A", 4}, {"1-", 67}, {"F", 1}, {"l", 3}};
    for (const tcase& t : cases) {
        // Filling with 9 marks untouched pixels; painted counts from the start up to the first 9,
        // so only a leading run is measured.
        memset(cart->gfx->pixels, 9, 128 * 128);
        load_data_from_url(nullptr, t.gfx);
        int32_t painted = 0;
        while (painted < 128 * 128 && cart->gfx->pixels[painted] != 9)
            painted++;
        EXPECT_EQ(painted, t.painted) << t.gfx;
        EXPECT_EQ(cart->gfx->pixels[0], 5) << t.gfx;
    }
    // An empty code text leaves the code alone.
    load_data_from_url("", nullptr);
    EXPECT_STREQ(cart->code, code);
}

} // namespace
