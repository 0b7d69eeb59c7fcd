// The player's own data file booted in process: the animation hands over to the demo
// game, its guide cartridge is on the virtual disk, both compile through the runner, and
// the demo comes up on its title screen.
#include "shell.h"
#include "temp_dir.h"

#include "lua.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

// Each test builds the global machine state from scratch; temp_dir gives it a home path that is
// its own.
struct DemoBoot : ::testing::Test {
    temp_dir dir;

    void SetUp() override {
        tesk_config_default();
        // Copied after tesk_config_default, so the default does not overwrite it.
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        tconfig.sound_volume = 0;
        memset(&qstore, 0, sizeof qstore);
        app = {};
        qstate.exec_mode = 0;
        qstate.pending_command = 0;
        qstate.fps = qstate.base_fps = 30;
        // The screen pages and the display are 128 x 128 at 8 bpp, and drawing goes to page 0.
        for (tbitmap*& page : qstate.screen_page)
            page = tesk_create_bitmap(128, 128, 8);
        qstate.display_bitmap = tesk_create_bitmap(128, 128, 8);
        qstate.draw_target = qstate.screen_page[0];
        qstate.ram_cart = tesk_create_qubi6_cart();
        qitem.cart = tesk_create_qubi6_cart();
        install_console_shell_hooks();
        init_code_tabs();
        // Clears the embedded cartridges before read_data_file, so the list holds only what this
        // test loads.
        clear_embedded_carts();
        ASSERT_EQ(read_data_file(QUBI6_DATA_POD), 0);
    }
    void TearDown() override {
        // Stops the program before the data file and the carts it may still use are freed.
        suspend_program();
        free_data_file();
        tesk_destroy_qubi6_cart(qitem.cart);
        qitem.cart = nullptr;
        tesk_destroy_qubi6_cart(qstate.ram_cart);
        qstate.ram_cart = nullptr;
        // Every pointer is set back to null so that no global still refers to freed memory after
        // the test.
        for (tbitmap*& page : qstate.screen_page) {
            tesk_destroy_bitmap(page);
            page = nullptr;
        }
        tesk_destroy_bitmap(qstate.display_bitmap);
        qstate.display_bitmap = nullptr;
        qstate.draw_target = nullptr;
    }

    static void boot() {
        boot_init();
        // Steps until the machine leaves boot mode, capped at 200 steps, so a boot that never
        // hands over fails the test instead of hanging it.
        for (int32_t i = 0; i < 200 && qstate.machine_mode == MACHINE_MODE_BOOT; i++) {
            move_boot();
            qstate.boot_counter++;
        }
    }

    static std::string error_text() {
        if (!error_text_buffer) return "";
        // Builds the string from the stored length, so the text needs no terminating NUL.
        return std::string(reinterpret_cast<const char*>(error_text_buffer->data),
                           size_t(error_text_buffer->length));
    }

    static std::string string_global(const char* name) {
        lua_getglobal(L0_cart, name);
        // lua_tostring returns NULL for values that are neither strings nor numbers, which gives
        // an empty string here; the pop keeps the Lua stack balanced.
        const char* s = lua_tostring(L0_cart, -1);
        std::string value = s ? s : "";
        lua_pop(L0_cart, 1);
        return value;
    }
};

TEST_F(DemoBoot, BootsIntoTheDemoWithItsGuideOnTheVirtualDisk) {
    boot();
    EXPECT_EQ(qstate.machine_mode, MACHINE_MODE_CONSOLE);
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_RUN_CART);
    EXPECT_STREQ(qstore.file_name, "moth.q6");
    EXPECT_NE(strstr(qitem.cart->code, "function _draw()"), nullptr);
    // The chime of the boot cartridge is a real sound effect.
    ASSERT_NE(boot_cart, nullptr);
    EXPECT_NE(boot_cart->sfx[0].notes[0].volume, 0);

    // The guide cartridge has to be registered as embedded and also loadable by its file name.
    ASSERT_NE(get_embedded_cart_hash_for_filename("guide", 1), nullptr);
    qubi6_cart* guide = tesk_load_qubi6_cart("guide.q6");
    ASSERT_NE(guide, nullptr);
    EXPECT_NE(strstr(guide->code, "extcmd(\"go_back\")"), nullptr);
    tesk_destroy_qubi6_cart(guide);
}

TEST_F(DemoBoot, TheDemoCartridgesCompile) {
    boot();
    for (const char* name : {"moth.q6", "guide.q6"}) {
        SCOPED_TRACE(name);
        // A fresh Lua machine for each cartridge, so globals from moth.q6 cannot hide a compile
        // error in guide.q6.
        ASSERT_EQ(load_working_cart(name), 0);
        reset_lua_machine();
        run_program(qitem.cart->code, 0);
        // running stays 1 only when the code compiled and started.
        EXPECT_EQ(qstate.running, 1) << error_text();
        suspend_program();
    }
}

TEST_F(DemoBoot, TheDemoComesUpOnItsTitleScreen) {
    // The bindings the title screen draws and plays with; the check waits for them all.
    reset_lua_machine();
    for (const char* name :
         {"cls", "map", "spr", "__print", "circfill", "rectfill", "music", "sfx", "btn", "btnp", "__flip"}) {
        lua_getglobal(L0_cart, name);
        bool there = lua_isfunction(L0_cart, -1);
        lua_pop(L0_cart, 1);
        if (!there) GTEST_SKIP() << "binding " << name << " is not there yet";
    }
    boot();
    // Boot leaves the run command pending, and run_cart then carries it out.
    ASSERT_EQ(qstate.pending_command, MACHINE_CMD_RUN_CART);
    run_cart();
    ASSERT_EQ(qstate.running, 1) << error_text();
    // Runs up to ten slices and stops early once the program stops.
    for (int32_t frame = 0; frame < 10 && qstate.running; frame++)
        run_slice();
    EXPECT_EQ(qstate.running, 1) << error_text();
    EXPECT_EQ(string_global("mode"), "title");
    // The title's yellow letters are on the screen.
    int32_t yellow = 0;
    // The screen holds two pixels per byte, 64 bytes per 128-pixel row, so this covers rows 14 to
    // 18: 320 bytes, or 640 pixels.
    for (int32_t a = ADDR_SCREEN + 14 * 64; a < ADDR_SCREEN + 19 * 64; a++) {
        int32_t two = qubi6_peek(&qstate, qstate.ram_cart, a);
        // The low and the high nibble are each one pixel; colour 10 is counted as yellow.
        yellow += ((two & 15) == 10) + ((two >> 4) == 10);
    }
    EXPECT_GT(yellow, 10);
}

} // namespace
