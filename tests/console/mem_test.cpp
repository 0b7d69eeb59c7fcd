// Block copy and fill of console memory against the byte-by-byte model, the memory-read
// operators and reload.
#include "console.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A bitmap with its own storage, the size the console's views have.
struct owned_bitmap {
    // One byte per pixel, row after row, so pixel (x, y) sits at index y * w + x. A 128 x 128
    // bitmap holds 16384 bytes.
    std::vector<uint8_t> pixels;
    // Holds one pointer per row into pixels. Both vectors are sized once in the constructor and
    // never grow, so these pointers, also stored in bitmap, keep pointing into pixels.
    std::vector<uint8_t*> rows;
    tbitmap bitmap{};

    // The size w * h is computed in int32_t before the cast. The largest size used here is 128 *
    // 128, which fits.
    owned_bitmap(int32_t w, int32_t h) : pixels((size_t)(w * h)), rows((size_t)h) {
        for (int32_t y = 0; y < h; y++)
            rows[(size_t)y] = pixels.data() + y * w;
        bitmap.w = w;
        bitmap.h = h;
        bitmap.bpp = 8;
        bitmap.pixels = pixels.data();
        bitmap.rows = rows.data();
        bitmap.x1 = w;
        bitmap.y1 = h;
    }
};

// The console with a ram cart and four screen pages, filled with a fixed pattern.
struct console_world {
    // The cart points at these bitmaps, so pokes and copies land in these vectors, and snapshot
    // reads the vectors directly.
    owned_bitmap gfx{128, 128}, map{128, 64};
    owned_bitmap pages[4] = {{128, 128}, {128, 128}, {128, 128}, {128, 128}};
    // Kept on the heap and reset in place by seed. qstate.ram_cart holds a raw pointer to it,
    // which the fixtures clear in TearDown.
    std::unique_ptr<qubi6_cart> cart = std::make_unique<qubi6_cart>();

    // Fills every store from a fixed seed; draw_target_is_sheet makes 0x6000-0x7fff view
    // the sprite sheet itself.
    void seed(uint32_t seed, bool draw_target_is_sheet) {
        *cart = qubi6_cart{};
        // The reset of the whole cart just above also cleared these pointers, so every seed
        // attaches them again.
        cart->gfx = &gfx.bitmap;
        cart->gfx_view = &gfx.bitmap;
        cart->map = &map.bitmap;
        // qstate is one global shared with every test, so each seed points it at this world again
        // and wipes its memory image.
        qstate.ram_cart = cart.get();
        qstate.reset_glitch = 0;
        memset(qstate.memory, 0, sizeof qstate.memory);
        for (int i = 0; i < 4; i++)
            qstate.screen_page[i] = &pages[i].bitmap;
        qstate.draw_display = 0;
        qstate.draw_target = &pages[0].bitmap;
        // Registers are written through poke rather than straight into memory, so the decoded
        // mirrors in qstate follow the default values.
        for (int32_t i = 0; i < 128; i++)
            qubi6_poke(&qstate, cart.get(), ADDR_REGISTERS + i, initial_state[i]);
        // This must come after the register loop, which would otherwise write the default draw
        // target back over it.
        if (draw_target_is_sheet) qubi6_poke(&qstate, cart.get(), ADDR_DRAW_TARGET, 0);
        // A linear congruential generator whose next returns the top 8 bits, 0 to 255. With seed 7
        // the first step gives 1025555898, whose top byte is 61.
        uint32_t x = seed;
        auto next = [&x] {
            x = x * 1664525u + 1013904223u;
            return (int32_t)(x >> 24);
        };
        // The range from ADDR_REGISTERS up to ADDR_GPIO is skipped, so the defaults and the draw
        // target chosen above survive the random fill.
        for (int32_t a = 0; a < 0x10000; a++)
            if (a < ADDR_REGISTERS || a >= ADDR_GPIO) qubi6_poke(&qstate, cart.get(), a, next());
        // Pixels above 15 can only come from drawing; the two views read them differently.
        for (int i = 0; i < 64; i++)
            pages[0].pixels[(size_t)(next() * 61 + i)] = (uint8_t)(16 + next() % 200);
        // The index next() * 61 + i is at most 255 * 61 + 63 = 15618, inside the 16384 pixels of
        // either bitmap. The stored values run from 16 to 215.
        for (int i = 0; i < 64; i++)
            gfx.pixels[(size_t)(next() * 61 + i)] = (uint8_t)(16 + next() % 200);
    }

    // Everything an operation can change: every byte as read, the memory image and the
    // raw stores behind the views.
    std::vector<uint8_t> snapshot() {
        // The layout is fixed: 0x10000 peeked bytes, the memory image, the sheet, the map, the
        // four pages, then one flag byte. Two snapshots are equal only if every part matches.
        std::vector<uint8_t> s;
        for (int32_t a = 0; a < 0x10000; a++)
            s.push_back((uint8_t)qubi6_peek(&qstate, cart.get(), a));
        s.insert(s.end(), qstate.memory, qstate.memory + sizeof qstate.memory);
        s.insert(s.end(), gfx.pixels.begin(), gfx.pixels.end());
        s.insert(s.end(), map.pixels.begin(), map.pixels.end());
        for (auto& p : pages)
            s.insert(s.end(), p.pixels.begin(), p.pixels.end());
        // Catches an operation that moves the draw target between the screen page and the sprite
        // sheet.
        s.push_back((uint8_t)(qstate.draw_target == &gfx.bitmap));
        return s;
    }
};

// The fill test reuses this record, with source holding the fill value instead of an address.
struct copy_case {
    int32_t destination, source, n;
    bool draw_target_is_sheet;
};

class MemoryOps : public ::testing::Test {
  protected:
    console_world world;
    // qstate outlives the fixture, so every pointer into world is cleared before world is
    // destroyed.
    void TearDown() override {
        qstate.ram_cart = nullptr;
        qstate.draw_target = nullptr;
        qstate.reset_glitch = 0;
        for (auto& p : qstate.screen_page)
            p = nullptr;
    }
};

// Runs each case twice from the same seed, once through qubi6_memcpy and once through
// qubi6_memcpy_simple, and requires identical snapshots. The cases cover overlaps in both
// directions, wrapping past 0xffff and a negative destination.
TEST_F(MemoryOps, CopyEqualsByteByByteModel) {
    const copy_case cases[] = {
        {0x0000, 0x6000, 0x2000, false}, // screen into the sprite sheet and the shared half
        {0x4301, 0x4300, 10, false},     {0x4300, 0x4301, 10, false},
        {0x4300, 0x3200, 0x100, false}, // encoded sound effects
        {0x6001, 0x6000, 0x300, false},  {0x6000, 0x6081, 0x300, false},
        {0x1000, 0x2000, 0x1800, false}, {0x2000, 0x0f80, 0x200, false},
        {0x0010, 0x0000, 0x2000, false}, {0x0000, 0x0010, 0x2000, false},
        {0xff80, 0x0040, 0x100, false}, // destination wraps
        {0x0000, 0xffc0, 0x90, false},  // source wraps
        {0x5e00, 0x8000, 0x100, false},  {0x5f40, 0x9000, 0x20, false},
        {0x8123, 0x4321, 0x3456, false}, {0x1234, 0x7654, 0x7fff, false},
        {0x6000, 0x0000, 0x2000, true}, // draw target is the sprite sheet
        {0x0001, 0x6000, 0x1000, true},  {0x6001, 0x0000, 0x1000, true},
        {0x2f00, 0x2e80, 0x100, false},  {-5, 0x10005, 0x40, false},
    };
    for (const copy_case& c : cases) {
        world.seed(7, c.draw_target_is_sheet);
        qubi6_memcpy(&qstate, world.cart.get(), c.destination, c.source, c.n);
        std::vector<uint8_t> fast = world.snapshot();
        world.seed(7, c.draw_target_is_sheet);
        qubi6_memcpy_simple(&qstate, world.cart.get(), c.destination, c.source, c.n);
        // On failure, the case is printed in hexadecimal.
        EXPECT_TRUE(fast == world.snapshot()) << std::hex << c.destination << " " << c.source << " " << c.n;
    }
}

// The last case fills all 0x10000 addresses. The value 0x13c checks that both fills treat a value
// wider than a byte alike.
TEST_F(MemoryOps, FillEqualsByteByByteModel) {
    const copy_case cases[] = {
        // destination, value, n
        {0x5f00, 0, 128, false},      {0x0f80, 0x21, 0x200, false},   {0x4200, 0xab, 0x300, false},
        {0xfff0, 7, 0x40, false},     {0x6010, 0x13c, 0x1000, false}, {0x2ff0, 0xfe, 0x20, false},
        {0x6000, 0x5a, 0x2000, true}, {0, 0x77, 0x10000, false},
    };
    for (const copy_case& c : cases) {
        world.seed(11, c.draw_target_is_sheet);
        qubi6_memset(&qstate, world.cart.get(), c.destination, c.source, c.n);
        std::vector<uint8_t> fast = world.snapshot();
        world.seed(11, c.draw_target_is_sheet);
        qubi6_memset_simple(&qstate, world.cart.get(), c.destination, c.source, c.n);
        EXPECT_TRUE(fast == world.snapshot()) << std::hex << c.destination << " " << c.source << " " << c.n;
    }
}

// Screen byte 0x6000 packs pixel 0 in its low nibble and pixel 1 in its high nibble, so it reads
// 0x21. Copying 0x1000 bytes to 0x1000 puts it at the start of the shared half.
TEST_F(MemoryOps, ScreenCopyRefreshesSharedMapHalf) {
    world.seed(3, false);
    world.pages[0].pixels[0] = 1; // screen byte 0x6000 = 0x21
    world.pages[0].pixels[1] = 2;
    qubi6_memcpy(&qstate, world.cart.get(), 0x1000, 0x6000, 0x1000);
    // Address 0x1000 is map row 32, column 0, which is index 32 * 128.
    EXPECT_EQ(world.map.pixels[32 * 128], 0x21);
    EXPECT_EQ(qubi6_peek(&qstate, world.cart.get(), 0x1000), 0x21);
    // At 64 bytes per sprite row, 0x1000 is sprite row 64, and its high nibble 2 becomes pixel 1.
    EXPECT_EQ(world.gfx.pixels[64 * 128 + 1], 2);
}

// A count of 0 or below changes nothing. While reset_glitch is nonzero, neither a copy nor a fill
// over 0x4300 to 0x5dff changes anything.
TEST_F(MemoryOps, NothingHappensForEmptyCountsOrDuringResetGlitch) {
    world.seed(5, false);
    std::vector<uint8_t> before = world.snapshot();
    qubi6_memcpy(&qstate, world.cart.get(), 0x4300, 0x8000, 0);
    qubi6_memcpy(&qstate, world.cart.get(), 0x4300, 0x8000, -4);
    qubi6_memset(&qstate, world.cart.get(), 0x4300, 1, -1);
    qstate.reset_glitch = 3;
    qubi6_memcpy(&qstate, world.cart.get(), 0x4300, 0x8000, 0x1b00);
    qubi6_memset(&qstate, world.cart.get(), 0x4300, 1, 0x1b00);
    EXPECT_TRUE(before == world.snapshot());
}

// The operators take 16.16 fixed-point addresses and return 16.16 values, so a byte of 0xff comes
// back as 0xff << 16.
TEST_F(MemoryOps, ReadOperators) {
    world.seed(9, false);
    qubi6_poke(&qstate, world.cart.get(), 0x5e00, 0xff);
    qubi6_poke(&qstate, world.cart.get(), 0x5e01, 0x80);
    EXPECT_EQ(qubi6_peek_1(0x5e00 << 16), 0xff << 16);
    // The bytes 0xff and 0x80 form 0x80ff little-endian, which reads signed as 33023 - 65536 =
    // -32513.
    EXPECT_EQ(qubi6_peek_2(0x5e00 << 16), -32513 * 65536);
    // The integer part of the address counts; the fraction does not.
    EXPECT_EQ(qubi6_peek_2((0x5e00 << 16) | 0x8000), -32513 * 65536);

    // These four bytes straddle the end of the address space, so a 4-byte read at 0xffff wraps
    // round to 0x0000.
    const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    const int32_t at[4] = {0xffff, 0x0000, 0x0001, 0x0002};
    for (int i = 0; i < 4; i++)
        qubi6_poke(&qstate, world.cart.get(), at[i], bytes[i]);
    // Built from peek rather than from the bytes written, so the check holds whatever each address
    // keeps of a write.
    uint32_t expected = 0;
    for (int i = 0; i < 4; i++)
        expected |= (uint32_t)qubi6_peek(&qstate, world.cart.get(), at[i]) << (8 * i);
    EXPECT_EQ((uint32_t)qubi6_peek_4((int32_t)0xffff0000u), expected);
    // -65536 has the same bits as 0xffff0000, so it reads the same place.
    EXPECT_EQ((uint32_t)qubi6_peek_4(-1 * 65536), expected);
}

// mem_section is indexed by the high byte of an address, giving one kind for each 256-byte page.
TEST_F(MemoryOps, PageKinds) {
    world.seed(1, false);
    EXPECT_EQ(mem_section[0x00], PAGE_GFX_PIXELS);
    EXPECT_EQ(mem_section[0x1f], PAGE_GFX_PIXELS);
    EXPECT_EQ(mem_section[0x20], PAGE_MAP_BYTES);
    EXPECT_EQ(mem_section[0x42], PAGE_PEEK_POKE);
    EXPECT_EQ(mem_section[0x43], PAGE_USER_BYTES);
    EXPECT_EQ(mem_section[0x5d], PAGE_USER_BYTES);
    EXPECT_EQ(mem_section[0x5f], PAGE_PEEK_POKE);
    EXPECT_EQ(mem_section[0x7f], PAGE_SCREEN_PIXELS);
    EXPECT_EQ(mem_section[0xff], PAGE_UPPER_BYTES);
    // 0x0041 is sprite row 1, byte 1, whose first pixel is pixel 2, at index 128 + 2 = 130.
    EXPECT_EQ(get_memcpy_byte(&qstate, world.cart.get(), 0x0041, PAGE_GFX_PIXELS), &world.gfx.pixels[130]);
    // 0x2081 is map row 1, column 1, at index 129.
    EXPECT_EQ(get_memcpy_byte(&qstate, world.cart.get(), 0x2081, PAGE_MAP_BYTES), &world.map.pixels[129]);
    // A PAGE_PEEK_POKE page has no byte pointer, so its bytes are reached only through peek and
    // poke.
    EXPECT_EQ(get_memcpy_byte(&qstate, world.cart.get(), 0x3000, PAGE_PEEK_POKE), nullptr);
    // Upper memory is the memory image at the same address.
    EXPECT_EQ(get_memcpy_byte(&qstate, world.cart.get(), 0x8000, PAGE_UPPER_BYTES), &qstate.memory[0x8000]);
}

// The working cartridge that reload reads and cstore writes.
console_world* working_world;
// Counts calls of save_working_cart. SetUp resets it.
int32_t saves;
qubi6_cart* working_cart() {
    return working_world->cart.get();
}
// Counts the save and returns 1 through the comma operator.
int32_t save_working_cart() {
    return ++saves, 1;
}

// The two worlds use different seeds, so a copy between their carts shows in the compared bytes.
class CartridgeRom : public MemoryOps {
  protected:
    console_world working;
    void SetUp() override {
        // world must be seeded last. Each seed points the global qstate at its own cart and pages,
        // and the tests act on world while reading working only through its cart.
        working.seed(21, false);
        world.seed(22, false);
        working_world = &working;
        working_cart_hook = working_cart;
        // With no save hook, cstore saves nothing. StoreWritesTheWorkingRom installs one partway
        // through.
        save_working_cart_hook = nullptr;
        saves = 0;
        // No store is pending, so reload starts without a display hold.
        qstate.load_wait = 0;
        qstate.reload_countdown = 0;
        qstate.last_store_file_name[0] = 0;
    }
    // The hooks are cleared before the base TearDown, so no later test calls into this fixture's
    // world.
    void TearDown() override {
        working_cart_hook = nullptr;
        save_working_cart_hook = nullptr;
        MemoryOps::TearDown();
    }
};

// The loop reads working's ROM with a null state, which goes to its cart's own stores.
TEST_F(CartridgeRom, ReloadCopiesTheWorkingRom) {
    qubi6_reload(&qstate, world.cart.get(), 0, 0, 0x4300);
    for (int32_t a = 0; a < 0x4300; a++)
        ASSERT_EQ(qubi6_peek(&qstate, world.cart.get(), a), qubi6_peek(nullptr, working.cart.get(), a)) << a;
    // Beyond the ROM the working cartridge reads 0.
    qubi6_reload(&qstate, world.cart.get(), 0x8000, 0x4280, 0x100);
    // The source runs from 0x4280 past 0x42ff. The first 0x80 bytes come from the ROM, and
    // destination 0x8080 onward reads 0.
    EXPECT_EQ(qubi6_peek(&qstate, world.cart.get(), 0x807f), qubi6_peek(nullptr, working.cart.get(), 0x42ff));
    EXPECT_EQ(qubi6_peek(&qstate, world.cart.get(), 0x8080), 0);
    // With no store file name, the reload sets no wait.
    EXPECT_EQ(qstate.load_wait, 0);

    // Reloading 0x8000 bytes from 0 right after the earlier reload leaves every byte and store as
    // it was.
    std::vector<uint8_t> before = world.snapshot();
    qubi6_reload(&qstate, world.cart.get(), 0, 0, 0x8000);
    EXPECT_TRUE(before == world.snapshot());
}

// The expected waits are 30 minus the countdown, held between 2 and 30: 10 gives 20, 28 and 29
// give 2, and 0 and -3 give 30. Each reload also restarts the countdown at 150 and clears the
// name.
TEST_F(CartridgeRom, ReloadAfterStoreFileHoldsTheDisplay) {
    struct tcase {
        int32_t countdown, load_wait;
    };
    const tcase cases[] = {{0, 30}, {-3, 30}, {10, 20}, {28, 2}, {29, 2}, {150, 2}};
    for (const tcase& c : cases) {
        // The name is set before every case, because reload clears it.
        strcpy(qstate.last_store_file_name, "cstore/scores.q6");
        qstate.reload_countdown = c.countdown;
        qubi6_reload(&qstate, world.cart.get(), 0x4300, 0, 16);
        EXPECT_EQ(qstate.load_wait, c.load_wait) << c.countdown;
        EXPECT_EQ(qstate.reload_countdown, 150);
        EXPECT_EQ(qstate.last_store_file_name[0], 0);
    }
}

// The first store copies world's 0x8000 to 0x81ff into working's ROM at 0x3200. With no save hook,
// it returns 0.
TEST_F(CartridgeRom, StoreWritesTheWorkingRom) {
    EXPECT_EQ(qubi6_cstore(world.cart.get(), 0x3200, 0x8000, 0x200), 0); // nothing saves it
    for (int32_t i = 0; i < 0x200; i++)
        ASSERT_EQ(qubi6_peek(nullptr, working.cart.get(), 0x3200 + i),
                  qubi6_peek(&qstate, world.cart.get(), 0x8000 + i));
    EXPECT_EQ(qstate.load_wait, 20);

    save_working_cart_hook = save_working_cart;
    strcpy(qstate.last_store_file_name, "x");
    // With a save hook and a name set, storing the screen returns the byte count and saves once.
    // The expected wait of 40 sits on top of the 20 left by the first store.
    EXPECT_EQ(qubi6_cstore(world.cart.get(), 0, 0x6000, 0x2000), 0x2000);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(qstate.load_wait, 40);
    EXPECT_EQ(qstate.last_store_file_name[0], 0);
}

// The operators as compiled code reaches them, in a state that draws on the console's
// allocator.
TEST_F(MemoryOps, OperatorsInCompiledCode) {
    // These four bytes, 0xff, 0x80, 0x34 and 0x12, give the three reads their expected values.
    world.seed(9, false);
    qubi6_poke(&qstate, world.cart.get(), 0x5e00, 0xff);
    qubi6_poke(&qstate, world.cart.get(), 0x5e01, 0x80);
    qubi6_poke(&qstate, world.cart.get(), 0x5e02, 0x34);
    qubi6_poke(&qstate, world.cart.get(), 0x5e03, 0x12);
    // The test expects DS_LUA_MEMORY to read 0 again once the state built on qubi6_lua_alloc is
    // closed.
    qstate.draw_state[DS_LUA_MEMORY] = 0;
    lua_State* L = lua_newstate(qubi6_lua_alloc, nullptr);
    ASSERT_NE(L, nullptr);
    // The values expected below match peek_1, peek_2 and peek_4 at the same address.
    const char* text = "local a = 0x5e00 return @a, %a, $a";
    struct reader_state {
        const char* text;
        bool done;
    } r{text, false};
    // Hands over the whole text on the first call and nullptr on the next, which ends the chunk.
    auto reader = [](lua_State*, void* ud, size_t* size) -> const char* {
        auto* rs = static_cast<reader_state*>(ud);
        if (rs->done) return nullptr;
        rs->done = true;
        *size = strlen(rs->text);
        return rs->text;
    };
    ASSERT_EQ(lua_load(L, reader, &r, "=test", nullptr), LUA_OK);
    // A fresh slice: programs run by earlier tests may have spent the budget.
    lua_reset_cpu_cycles();
    lua_cpu_prepare_for_resume();
    // On failure, the error message is at the top of the stack.
    ASSERT_EQ(lua_pcall(L, 0, 3, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tonumberx(L, 1, nullptr), 0xff << 16);
    EXPECT_EQ(lua_tonumberx(L, 2, nullptr), -32513 * 65536);
    // The four bytes, read little-endian, give the raw 32-bit value 0x123480ff.
    EXPECT_EQ((uint32_t)lua_tonumberx(L, 3, nullptr), 0x123480ffu);
    lua_close(L);
    EXPECT_EQ(qstate.draw_state[DS_LUA_MEMORY], 0);
}

} // namespace
