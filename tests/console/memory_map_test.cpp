// Console memory: peek and poke keep the bytes and the decoded views in step.
#include "console.h"
#include "sound.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>

namespace {

// A console with a ram cart and four screen pages, as the shell sets it up at start.
struct ConsoleMemory : ::testing::Test {
    // qstate.ram_cart points at this member during each test, and TearDown clears that pointer.
    qubi6_cart cart{};

    void SetUp() override {
        cart.gfx = tesk_create_bitmap(128, 128, 8);
        cart.gfx_view = cart.gfx;
        cart.map = tesk_create_bitmap(128, 64, 8);
        memset(qstate.memory, 0, sizeof qstate.memory);
        // The cartridge data words live beside the memory bytes; other tests store into them.
        memset(qstate.cart_data, 0, sizeof qstate.cart_data);
        qstate.cart_data_dirty = 0;
        qstate.ram_cart = &cart;
        qstate.reset_glitch = 0;
        // The pages must exist before write_initial_state, which sets the draw target to
        // screen_page[0].
        for (tbitmap*& page : qstate.screen_page)
            page = tesk_create_bitmap(128, 128, 8);
        write_initial_state(&qstate);
    }
    // qstate is global, so the pointers to the bitmaps freed here are cleared too.
    void TearDown() override {
        for (tbitmap*& page : qstate.screen_page)
            tesk_destroy_bitmap(page), page = nullptr;
        qstate.draw_target = nullptr;
        qstate.ram_cart = nullptr;
        tesk_destroy_bitmap(cart.gfx);
        tesk_destroy_bitmap(cart.map);
    }
    void poke(int32_t a, int32_t v) { qubi6_poke(&qstate, &cart, a, v); }
    int32_t peek(int32_t a) { return qubi6_peek(&qstate, &cart, a); }
};

// 0x1000 starts the shared half. Its byte is both sprite row 64, pixels 0 and 1 as the low then
// high nibble, and map row 32, column 0.
TEST_F(ConsoleMemory, SharedHalfIsSpriteRowsAndMapRows) {
    poke(0x1000, 0x21);
    EXPECT_EQ(peek(0x1000), 0x21);
    EXPECT_EQ(cart.gfx->rows[64][0], 1);
    EXPECT_EQ(cart.gfx->rows[64][1], 2);
    EXPECT_EQ(cart.map->rows[32][0], 0x21);
    // 0x2000 is map row 0, outside the shared half, so the write above does not reach it.
    EXPECT_EQ(peek(0x2000), 0); // map row 0 is elsewhere

    // Map row 33, column 70 is sprite row 67, pixels 12 and 13.
    cart.map->rows[33][70] = 0x5a;
    // The map offset from 0x1000 is (33 - 32) * 128 + 70 = 198. At 64 bytes per sprite row that is
    // row 64 + 3 = 67, byte 6, so pixel 12 gets 0xa and pixel 13 gets 0x5.
    sync_shared_map_to_gfx(&cart);
    EXPECT_EQ(cart.gfx->rows[67][12], 0xa);
    EXPECT_EQ(cart.gfx->rows[67][13], 0x5);
    // The map cell is cleared, so the next sync can restore it only from the sprite pixels.
    cart.map->rows[33][70] = 0;
    sync_shared_gfx_to_map(&cart);
    EXPECT_EQ(cart.map->rows[33][70], 0x5a);
    // 0x1000 + 198 is the same cell seen through peek.
    EXPECT_EQ(peek(0x1000 + 33 * 128 - 32 * 128 + 70), 0x5a);
}

TEST_F(ConsoleMemory, SpriteSheetAndMapBytes) {
    poke(0x0041, 0xf3); // row 1, pixels 2 and 3
    // The low nibble 3 goes to pixel 2 and the high nibble 15 to pixel 3.
    EXPECT_EQ(cart.gfx->rows[1][2], 3);
    EXPECT_EQ(cart.gfx->rows[1][3], 15);
    poke(0x2085, 0x99); // map row 1, column 5
    // 0x2085 - 0x2000 = 133, which is 128 + 5.
    EXPECT_EQ(cart.map->rows[1][5], 0x99);
    EXPECT_EQ(peek(0x2085), 0x99);
    poke(0x3007, 0x1ff); // flags keep the byte
    // Only the low 8 bits of 0x1ff are kept.
    EXPECT_EQ(cart.gfx_flags[7], 0xff);
    EXPECT_EQ(peek(0x3007), 0xff);
}

struct note_case {
    uint8_t lo, hi;
    int32_t pitch, waveform, volume, effect, custom;
};

// Each effect takes 68 bytes from 0x3200: 32 two-byte notes, then 4 header bytes.
TEST_F(ConsoleMemory, SoundEffectNotesDecodeAndEncodeExactly) {
    // The cases fit this layout of the little-endian note word: pitch in bits 0-5, waveform 6-8,
    // volume 9-11, effect 12-14, and bit 15 as custom 0x80. For example, 0x0b43 gives pitch 3,
    // waveform 1 + 4 = 5 and volume 5.
    const note_case cases[] = {
        {0x43, 0x0b, 3, 5, 5, 0, 0}, {0xff, 0xff, 63, 7, 7, 7, 0x80}, {0x00, 0x80, 0, 0, 0, 0, 0x80},
        {0x80, 0x01, 0, 6, 0, 0, 0}, {0x3f, 0x70, 63, 0, 0, 7, 0},    {0xc0, 0x0e, 0, 3, 7, 0, 0},
        {0x01, 0x5a, 1, 0, 5, 5, 0},
    };
    for (const note_case& c : cases) {
        int32_t a = 0x3200 + 68 * 5 + 2 * 9; // effect 5, note 9
        poke(a, c.lo);
        poke(a + 1, c.hi);
        const sfx_note& n = cart.sfx[5].notes[9];
        EXPECT_EQ(n.pitch, c.pitch);
        EXPECT_EQ(n.waveform, c.waveform);
        EXPECT_EQ(n.volume, c.volume);
        EXPECT_EQ(n.effect, c.effect);
        EXPECT_EQ(n.custom, c.custom);
        EXPECT_EQ(peek(a), c.lo);
        EXPECT_EQ(peek(a + 1), c.hi);
    }
    // Every 16-bit note survives a write and a read.
    for (int32_t v = 0; v < 0x10000; v++) {
        // Bytes 62 and 63 are note 31 of effect 0.
        poke(0x3200 + 62, v & 0xff);
        poke(0x3200 + 63, v >> 8);
        ASSERT_EQ(peek(0x3200 + 62) | peek(0x3200 + 63) << 8, v);
    }
    // Bytes 64-67: mode byte, speed, loop start and end.
    int32_t base = 0x3200 + 68 * 63;
    // The mode byte 0xcb gives editor_mode 1 from bit 0 and filters 0xca from the remaining bits.
    poke(base + 64, 0xcb);
    poke(base + 65, 200);
    poke(base + 66, 8);
    poke(base + 67, 16);
    EXPECT_EQ(cart.sfx[63].filters, 0xca);
    EXPECT_EQ(cart.sfx[63].editor_mode, 1);
    EXPECT_EQ(cart.sfx[63].speed, 200);
    // A loop from 8 to 16 gives length 32, as in LengthRule.
    EXPECT_EQ(sfx_length(cart.sfx[63]), 32);
    const int32_t tail[4] = {0xcb, 200, 8, 16};
    for (int32_t k = 64; k < 68; k++)
        EXPECT_EQ(peek(base + k), tail[k - 64]);
    // A pitch byte of 0x7f keeps only what the fields hold.
    poke(0x3200, 0x7f);
    // 0x7f is pitch 63 plus the low waveform bit, so it reads back whole.
    EXPECT_EQ(peek(0x3200), 0x7f);
    poke(0x3201, 0);
    poke(0x3200, 0x3f | 0x40);
    EXPECT_EQ(cart.sfx[0].notes[0].pitch, 0x3f);
}

// The hooks let the sound engine read the audio fx registers from 0x5f40 onward and a cart's sound
// tables. A null cart gives null tables.
TEST_F(ConsoleMemory, SoundEngineReadsRegistersAndTables) {
    install_console_sound_hooks();
    poke(0x5f42, 0x35);
    EXPECT_EQ(tesk_audio_fx(2), 0x35);
    cart_sound_tables t = tesk_cart_sound(&cart);
    EXPECT_EQ(t.sfx, cart.sfx);
    EXPECT_EQ(t.patterns, cart.patterns);
    EXPECT_EQ(t.pattern_flags, cart.pattern_flags);
    EXPECT_EQ(tesk_cart_sound(nullptr).sfx, nullptr);
}

// A loop start with a loop end of 0 makes the length equal to the start. Every other pair here
// gives 32.
TEST(SoundRecords, LengthRule) {
    struct {
        int32_t loop_start, loop_end, length;
    } cases[] = {{8, 0, 8}, {8, 16, 32}, {0, 0, 32}, {0, 5, 32}};
    for (auto c : cases) {
        sfx_record s{};
        s.loop_start = c.loop_start;
        s.loop_end = c.loop_end;
        EXPECT_EQ(sfx_length(s), c.length);
    }
}

// Patterns take four bytes each from 0x3100. Bit 7 of channel c's byte goes into pattern_flags as
// bit c, while the rest stays in the sfx byte.
TEST_F(ConsoleMemory, MusicBytesKeepTheirFlagBits) {
    poke(0x3104, 0x81);
    EXPECT_EQ(cart.patterns[1].sfx[0], 1);
    EXPECT_EQ(cart.pattern_flags[1], PATTERN_LOOP_START);
    EXPECT_EQ(peek(0x3104), 0x81);
    for (int32_t c = 0; c < 4; c++) {
        int32_t a = 0x3100 + 4 * 10 + c;
        poke(a, 0x80 | (60 + c));
        EXPECT_EQ(peek(a), 0x80 | (60 + c));
    }
    // All four bit 7s set give 15.
    EXPECT_EQ(cart.pattern_flags[10], 15);
    poke(0x3100 + 4 * 10 + 1, 0x41);
    // Writing channel 1 without bit 7 clears flag bit 1, PATTERN_LOOP_BACK, and bit 6 stays in the
    // sfx byte.
    EXPECT_EQ(cart.pattern_flags[10], 15 & ~PATTERN_LOOP_BACK);
    EXPECT_EQ(cart.patterns[10].sfx[1], 0x41);
}

// Two bytes, read little-endian, form a signed 16-bit value: 0xff10 is -240.
TEST_F(ConsoleMemory, SignedSixteenBitRegisters) {
    poke(0x5f28, 0x10);
    poke(0x5f29, 0xff);
    EXPECT_EQ(qstate.draw_state[DS_CAMERA_X], -240);
    EXPECT_EQ(peek(0x5f29), 0xff);
    EXPECT_EQ(peek(0x5f28), 0x10);
    poke(0x5f28, 0x20); // the low byte alone keeps the high one
    // The register now holds 0xff20, which is -224.
    EXPECT_EQ(qstate.draw_state[DS_CAMERA_X], -224);
    poke(0x5f2a, 0x05);
    poke(0x5f2b, 0x01);
    // 0x0105 is 261.
    EXPECT_EQ(qstate.draw_state[DS_CAMERA_Y], 261);
    poke(0x5f3c, 0xff);
    poke(0x5f3d, 0x80);
    // 0x80ff is -32513, which equals -32769 + 0x100.
    EXPECT_EQ(qstate.draw_state[DS_LINE_END_X], -32769 + 0x100);
}

// 0x5f4c onward holds one byte per player, with bit b for button b.
TEST_F(ConsoleMemory, ButtonRegisters) {
    poke(0x5f4c, 0x3f);
    for (int32_t b = 0; b < 6; b++)
        EXPECT_EQ(qstate.button_state.down[0][b], 1);
    EXPECT_EQ(peek(0x5f4c), 0x3f);
    // 0xc5 has bit 0 set and bit 1 clear, and peek gives back all eight bits.
    poke(0x5f4d, 0xc5);
    EXPECT_EQ(qstate.button_state.down[1][0], 1);
    EXPECT_EQ(qstate.button_state.down[1][1], 0);
    EXPECT_EQ(peek(0x5f4d), 0xc5);
    // A read is rebuilt from button_state, so a direct change shows at once. The change is undone
    // because qstate is shared.
    qstate.button_state.down[2][7] = 1;
    EXPECT_EQ(peek(0x5f4e), 0x80);
    qstate.button_state.down[2][7] = 0;
}

// Only the listed registers have nonzero defaults, so every other address up to 0x5f7f must read
// 0.
TEST_F(ConsoleMemory, RegisterDefaultsAfterInitialState) {
    std::map<int32_t, int32_t> listed = {{0x5f20 + 2, 0x80}, {0x5f20 + 3, 0x80}, {0x5f25, 6},
                                         {0x5f55, 0x60},     {0x5f56, 0x20},     {0x5f57, 0x80},
                                         {0x5f5e, 0xff}};
    listed[0x5f00] = 0x10;
    for (int32_t i = 1; i < 16; i++)
        listed[0x5f00 + i] = i;
    for (int32_t i = 0; i < 16; i++)
        listed[0x5f10 + i] = i;
    for (int32_t i = 0; i < 8; i++)
        listed[0x5f44 + i] = 0x21;
    const int32_t pal2[16] = {0x00, 0x01, 0x12, 0x13, 0x24, 0x15, 0xd6, 0x67,
                              0x48, 0x49, 0x9a, 0x3b, 0xdc, 0x5d, 0x8e, 0xef};
    for (int32_t i = 0; i < 16; i++)
        listed[0x5f60 + i] = pal2[i];
    // Dirty every register first so that the defaults must really be written.
    for (int32_t a = 0x5f00; a < 0x5f80; a++)
        poke(a, 0x5a);
    write_initial_state(&qstate);
    for (int32_t a = 0x5f00; a < 0x5f80; a++) {
        int32_t expected = listed.count(a) ? listed[a] : 0;
        EXPECT_EQ(peek(a), expected) << std::hex << a;
    }
    EXPECT_EQ(qstate.draw_palette[0], 16);
    EXPECT_EQ(qstate.draw_state[DS_CLIP + 2], 128);
    EXPECT_EQ(qstate.draw_state[DS_PEN], 6);
    EXPECT_EQ(qstate.draw_state[DS_WRITE_MASK], 15);
    EXPECT_EQ(qstate.draw_state[DS_READ_MASK], 15);
    EXPECT_EQ(qstate.draw_state[DS_PAL2 + 15], 0xef);
    EXPECT_EQ(q6_m_high, 0x21212121u);
    EXPECT_EQ(qstate.draw_target, qstate.screen_page[0]);
    // A map base of 0x2000 at 128 x 64 follows from the defaults 0x20 at 0x5f56 and 0x80 at
    // 0x5f57.
    EXPECT_EQ(map_addr, 0x2000);
    EXPECT_EQ(map_w, 128);
    EXPECT_EQ(map_h, 64);

    reset_register_mirrors(&qstate);
    EXPECT_EQ(qstate.draw_state[DS_TLINE_PRECISION], 13);
    EXPECT_EQ(qstate.draw_state[DS_LINE_HEIGHT], 6);
}

// 0x5f56 picks the base and 0x5f57 the width, where 0 means 256. Heights fit the bytes from the
// base to 0x4000, or to 0x10000 in upper memory, divided by the width: (0x4000 - 0x3000) / 64 =
// 64. Pages 0x00 and 0x40 fall back to 0x2000.
TEST_F(ConsoleMemory, MapMapping) {
    struct {
        int32_t page, width, addr, w, h;
    } cases[] = {
        {0x20, 0x80, 0x2000, 128, 64},  {0x10, 0x80, 0x3000, 128, 32}, {0x40, 0x80, 0x2000, 128, 64},
        {0x80, 0x00, 0x8000, 256, 128}, {0x30, 0x40, 0x3000, 64, 64},  {0x00, 0x80, 0x2000, 128, 64},
    };
    for (auto c : cases) {
        poke(0x5f56, c.page);
        poke(0x5f57, c.width);
        EXPECT_EQ(map_addr, c.addr);
        EXPECT_EQ(map_w, c.w);
        EXPECT_EQ(map_h, c.h);
    }
    // Upper memory.
    poke(0x5f56, 0x80);
    poke(0x5f57, 0x00);
    map_putpixel(3, 2, 0x77);
    // At 256 cells per row, cell (3, 2) is at 0x8000 + 515.
    EXPECT_EQ(qstate.memory[0x8000 + 2 * 256 + 3], 0x77);
    EXPECT_EQ(map_getpixel(3, 2), 0x77);
    // With base 0x3000 the first row is the shared half: a cell write reaches the sprites.
    poke(0x5f56, 0x10);
    poke(0x5f57, 0x80);
    map_putpixel(0, 0, 0x21);
    // At base 0x3000, cell (0, 0) is map row 32, which is also sprite row 64, and its high nibble
    // 2 becomes pixel 1.
    EXPECT_EQ(cart.map->rows[32][0], 0x21);
    EXPECT_EQ(cart.gfx->rows[64][1], 2);
    EXPECT_EQ(map_getpixel(0, 0), 0x21);
    EXPECT_EQ(map_getpixel(-1, 0), 0);
    // Row 32 is past the height of 32 at this base.
    EXPECT_EQ(map_getpixel(0, 32), 0);
    poke(0x5f5a, 9);
    poke(0x5f36, 0x10);
    // With 9 at 0x5f5a and 0x10 at 0x5f36, a read beyond the width gives 9 instead of 0.
    EXPECT_EQ(map_getpixel(128, 0), 9);
    map_putpixel(0, 32, 5); // outside: nothing happens
}

// reset_glitch blocks the write at 0x4300 but still lets 0x6000 be written.
TEST_F(ConsoleMemory, ResetGlitchAndNullState) {
    qstate.memory[0x4300] = 7;
    qstate.reset_glitch = 3;
    poke(0x4300, 1);
    EXPECT_EQ(qstate.memory[0x4300], 7);
    poke(0x6000, 1); // outside the guarded range
    EXPECT_EQ(qstate.memory[0x6000], 1);
    qstate.reset_glitch = 0;

    // With a null state, the register page reads 0 and pokes to plain memory are dropped.
    // Cart-backed addresses still go through.
    EXPECT_EQ(qubi6_peek(nullptr, &cart, 0x5f00), 0);
    qubi6_poke(nullptr, &cart, 0x5000, 9);
    EXPECT_EQ(qstate.memory[0x5000], 0);
    // 0x12001 wraps round to 0x2001, and 0x133 keeps only its low byte, 0x33.
    qubi6_poke(nullptr, &cart, 0x10000 + 0x2001, 0x133);
    EXPECT_EQ(cart.map->rows[0][1], 0x33);
    EXPECT_EQ(qubi6_peek(nullptr, &cart, 0x2001), 0x33);
}

// Cart data words take four bytes each from 0x5e00, little-endian, so 0x5e04 to 0x5e07 make word
// 1: 0xff005678.
TEST_F(ConsoleMemory, CartDataGpioScreenAndUpperMemory) {
    qstate.cart_data_dirty = 0;
    poke(0x5e04, 0x78);
    poke(0x5e05, 0x56);
    poke(0x5e07, 0xff);
    EXPECT_EQ(qstate.cart_data[1], (int32_t)0xff005678);
    EXPECT_EQ(qstate.cart_data_dirty, 1);
    EXPECT_EQ(peek(0x5e07), 0xff);
    qstate.cart_data_dirty = 0;
    // Rewriting an unchanged byte does not mark the data dirty.
    poke(0x5e04, 0x78); // unchanged value
    EXPECT_EQ(qstate.cart_data_dirty, 0);

    // 0x5f40 onward maps to audio_fx and keeps only the low byte.
    poke(0x5f41, 0x1ab);
    EXPECT_EQ(qstate.audio_fx[1], 0xab);
    EXPECT_EQ(peek(0x5f41), 0xab);
    poke(0x5f80 + 5, 0xab);
    EXPECT_EQ(gpio_read(5), 0xab);

    // At 64 bytes per row, row 3, byte 2 is pixels 4 and 5: low nibble 0xc, high nibble 0x4.
    poke(0x6000 + 64 * 3 + 2, 0x4c);
    EXPECT_EQ(qstate.screen_page[0]->rows[3][4], 0xc);
    EXPECT_EQ(qstate.screen_page[0]->rows[3][5], 0x4);
    EXPECT_EQ(peek(0x6000 + 64 * 3 + 2), 0x4c);
    poke(0x5f55, 0); // draw into the sprite sheet
    // With the sheet as the draw target, 0x6000 reaches sprite row 0, and pixel 0 gets the low
    // nibble 2.
    poke(0x6000, 0x12);
    EXPECT_EQ(cart.gfx->rows[0][0], 2);
    poke(0x5f54, 0x60); // sprite reads from the screen page
    EXPECT_EQ(cart.gfx_view, qstate.screen_page[0]);

    // 0x9000 is upper memory and 0x4400 is user memory, and both keep their bytes as written.
    poke(0x9000, 0xee);
    EXPECT_EQ(peek(0x9000), 0xee);
    poke(0x4400, 0x11);
    EXPECT_EQ(peek(0x4400), 0x11);
}

} // namespace
