// The machine around the cartridge: pending commands, the reboot with fresh objects, the
// reset glitch and its restart, and a loaded cartridge passing through the code tabs.
#include "shell_fixture.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The code is written into the cartridge before split_code_to_tabs runs, since the split works
// from the cartridge's code as it then stands. Setting the tab texts alone would leave the
// cartridge's code as it was.
struct Machine : ShellMachine {
    void set_code(const char* code) {
        tesk_strlcpy(qitem.cart->code, code, CART_CODE_SIZE);
        split_code_to_tabs();
    }
};

// Each case starts MACHINE_CMD_RUN_CART from a stopped machine with a glitch counter of 3. With a
// cartridge the machine ends in RUNNING mode; without one it lands in CONSOLE. In every case the
// command is consumed and the counter is cleared.
TEST_F(Machine, RunCommandStartsTheWorkingCartridge) {
    struct run_case {
        const char* code; // null: no working cartridge
        int32_t mode_before, mode_after, running;
    };
    const run_case cases[] = {
        {"x=1", MACHINE_MODE_BOOT, MACHINE_MODE_RUNNING, 1},
        {"x=1", MACHINE_MODE_CONSOLE, MACHINE_MODE_RUNNING, 1},
        {nullptr, MACHINE_MODE_BOOT, MACHINE_MODE_CONSOLE, 0},
        {nullptr, MACHINE_MODE_CONSOLE, MACHINE_MODE_CONSOLE, 0},
    };
    for (const run_case& c : cases) {
        // The fixture's cartridge is saved and put back right after process_command, so a null
        // case does not leave later cases or TearDown without a cartridge.
        qubi6_cart* kept = qitem.cart;
        if (c.code)
            set_code(c.code);
        else
            qitem.cart = nullptr;
        qstate.machine_mode = c.mode_before;
        qstate.running = 0;
        qstate.reset_glitch = 3;
        qstate.pending_command = MACHINE_CMD_RUN_CART;
        process_command();
        qitem.cart = kept;
        EXPECT_EQ(qstate.machine_mode, c.mode_after) << (c.code ? c.code : "none");
        EXPECT_EQ(qstate.running, c.running);
        EXPECT_EQ(qstate.pending_command, MACHINE_CMD_NONE);
        EXPECT_EQ(qstate.reset_glitch, 0);
    }
}

// The commands run in turn on one machine: a started program, then suspend stops it, then a
// runtime error and a Lua reset each consume the command and leave a Lua state in place.
TEST_F(Machine, OtherCommandsStopOrReplaceTheProgram) {
    set_code("x=1");
    qstate.pending_command = MACHINE_CMD_RUN_CART;
    process_command();
    ASSERT_EQ(qstate.running, 1);

    qstate.pending_command = MACHINE_CMD_SUSPEND;
    process_command();
    EXPECT_EQ(qstate.running, 0);

    // A runtime error reported by the machine: the program stops, the machine is fresh,
    // and the message follows an empty line.
    qstate.exec_mode = 1;
    tesk_strlcpy(qubi6_error_string, "bad thing", sizeof qubi6_error_string);
    qstate.pending_command = MACHINE_CMD_RUNTIME_ERROR;
    // Standard output is captured around the one call, so only the command's own printing is
    // compared, leading newline included.
    testing::internal::CaptureStdout();
    process_command();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nbad thing\n");
    EXPECT_NE(L0_cart, nullptr);
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_NONE);

    // A Lua reset with no program running must also leave a state behind and clear the command.
    qstate.pending_command = MACHINE_CMD_RESET_LUA;
    process_command();
    EXPECT_NE(L0_cart, nullptr);
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_NONE);
}

// Both reboot commands start from the same dirty state: a running machine with two-tab code, a
// named file, a current folder and drawing aimed into the ram cartridge.
TEST_F(Machine, RebootGivesFreshObjectsAndKeepsTheFolders) {
    tbitmap* console_page = qstate.screen_page[0] = tesk_create_bitmap(128, 128, 8);
    for (int32_t command : {MACHINE_CMD_REBOOT, MACHINE_CMD_REBOOT_2}) {
        set_code("x=1\n-->8\ny=2");
        tesk_strlcpy(qstore.file_name, "/somewhere/game.q6", sizeof qstore.file_name);
        tesk_strlcpy(qstore.current_folder, "games/", sizeof qstore.current_folder);
        tesk_strlcpy(qstore.cdata_path, "/data/", sizeof qstore.cdata_path);
        qstate.machine_mode = MACHINE_MODE_RUNNING;
        // Aiming drawing at the ram cartridge's gfx sets up the case the first checks after the
        // reboot cover.
        qstate.draw_target = qstate.ram_cart->gfx;
        qstate.pending_command = command;
        process_command();
        // Nothing points into the objects the reboot destroyed: the boot draws on the
        // console page.
        EXPECT_EQ(qstate.draw_target, console_page);
        EXPECT_EQ(qstate.ram_cart->gfx_view, qstate.ram_cart->gfx);

        EXPECT_EQ(qstate.machine_mode, MACHINE_MODE_BOOT);
        ASSERT_NE(qitem.cart, nullptr);
        ASSERT_NE(qstate.ram_cart, nullptr);
        EXPECT_STREQ(qitem.cart->code, "");
        for (ttext* tab : code_tab) {
            ASSERT_NE(tab, nullptr);
            EXPECT_STREQ(tab->text, "");
        }
        EXPECT_EQ(current_code_tab, code_tab[0]);
        // The file name falls back to untitled.q6 inside the temporary folder and the current
        // folder is emptied. The root path gains a trailing slash, while cdata_path survives
        // unchanged.
        EXPECT_EQ(std::string(qstore.file_name), dir / "untitled.q6");
        EXPECT_STREQ(qstore.current_folder, "");
        EXPECT_EQ(std::string(qstore.root_path), dir.path + "/");
        EXPECT_STREQ(qstore.cdata_path, "/data/");
        // The saved hash is taken from the fresh empty cartridge itself, so it must equal a hash
        // computed here.
        char fresh[41];
        hash_cart(qitem.cart, fresh);
        EXPECT_STREQ(qstore.saved_hash, fresh);
    }
    tesk_destroy_bitmap(console_page);
    qstate.screen_page[0] = nullptr;
}

// The glitch lasts fps / 5 frames, as the cases show: 6 frames at 30 fps and 12 at 60. A parameter
// left pending for the next run replaces the current one.
TEST_F(Machine, ResetGlitchShakesMemoryOnceAndRestartsWithTheSameParameter) {
    struct glitch_case {
        int32_t fps, frames;
        const char* pending_param; // a parameter set for the next run wins
        const char* expected_param;
    };
    const glitch_case cases[] = {
        {30, 6, "", "old"},
        {60, 12, "", "old"},
        {30, 6, "new", "new"},
    };
    for (const glitch_case& c : cases) {
        SCOPED_TRACE(c.fps);
        // The first 0x3000 bytes are filled with 0x11 and ADDR_KEEP_ON_STOP is marked 0x5a, so a
        // disturbance shows against the fill and that one byte can be checked as spared.
        memset(qstate.memory, 0x11, 0x3000);
        qstate.memory[ADDR_KEEP_ON_STOP] = 0x5a;
        qstate.fps = c.fps;
        tesk_strlcpy(qstate.run_param, "old", sizeof qstate.run_param);
        tesk_strlcpy(qstate.pending_run_param, c.pending_param, sizeof qstate.pending_run_param);
        qstate.pending_command = MACHINE_CMD_NONE;
        qstate.reset_glitch = 1;
        std::vector<uint8_t> before(qstate.memory, qstate.memory + 0x3000);
        int32_t frames = 0;
        // The 100-frame cap keeps the loop finite if the counter never returns to zero.
        while (qstate.reset_glitch && frames < 100) {
            update_reset_glitch();
            frames++;
            // The memory is compared with the previous frame's copy, so each frame's change is
            // judged on its own. Starting at 1, the first update takes the counter to 2, hence
            // frames == 1.
            bool changed = memcmp(before.data(), qstate.memory, before.size()) != 0;
            // The memory is disturbed in the frame the counter reaches 2, and only then.
            EXPECT_EQ(changed, frames == 1) << "frame " << frames;
            before.assign(qstate.memory, qstate.memory + 0x3000);
            // While the glitch still runs, a runtime error returns 0 instead of stopping anything.
            if (qstate.reset_glitch) {
                EXPECT_EQ(qubi6_runtime_error(L0, "ignored"), 0);
            }
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(qstate.memory[ADDR_KEEP_ON_STOP], 0x5a);
        // When the counter ends, RUN_CART is pending again. The pending parameter keeps "new" if
        // one was set; otherwise it takes the old run_param.
        EXPECT_EQ(qstate.pending_command, MACHINE_CMD_RUN_CART);
        EXPECT_STREQ(qstate.pending_run_param, c.expected_param);
    }
    // Without a glitch the counter stays still.
    update_reset_glitch();
    EXPECT_EQ(qstate.reset_glitch, 0);
}

// A C function raising qubi6_runtime_error is called through lua_pcall. With glitch 0 the error
// reaches pcall with its message on the stack, which is then popped to keep the stack balanced.
// With glitch 3 the call returns normally.
TEST_F(Machine, BindingErrorsStopTheProgramUnlessTheGlitchRuns) {
    reset_lua_machine();
    ASSERT_NE(L0, nullptr);
    auto raise = [](lua_State* L) -> int {
        qubi6_runtime_error(L, "too many things");
        return 0;
    };
    for (int32_t glitch : {0, 3}) {
        qstate.reset_glitch = glitch;
        lua_pushcfunction(L0, raise);
        int status = lua_pcall(L0, 0, 0, 0);
        if (glitch) {
            EXPECT_EQ(status, LUA_OK);
        } else {
            ASSERT_NE(status, LUA_OK);
            EXPECT_STREQ(lua_tostring(L0, -1), "too many things");
            lua_pop(L0, 1);
        }
    }
}

// Each tab first gets a cursor, a selection and an undo backup, so the load can be seen clearing
// all three.
TEST_F(Machine, ALoadedCartridgePassesThroughTheCodeTabs) {
    for (ttext* tab : code_tab) {
        tab->cursor = 3;
        tab->sel_start = 1;
        tab->sel_end = 2;
        tesk_backup_ttext(tab);
    }
    tesk_strlcpy(qstate.run_param, "left over", sizeof qstate.run_param);
    qubi6_cart* cart = tesk_create_qubi6_cart();
    // The empty last tab does not survive the pass.
    tesk_strlcpy(cart->code, "a=1\n-->8\nb=2\n-->8\n", CART_CODE_SIZE);
    // The cartridge becomes the working one and its code is split into tabs. The trailing "-->8\n"
    // yields an empty tab that is dropped, so the cartridge's code is rewritten without it.
    prepare_loaded_cart(cart, "/x/game.q6");
    EXPECT_EQ(qitem.cart, cart);
    EXPECT_STREQ(code_tab[0]->text, "a=1");
    EXPECT_STREQ(code_tab[1]->text, "b=2");
    EXPECT_STREQ(cart->code, "a=1\n-->8\nb=2");
    char hash[41];
    hash_cart(cart, hash);
    // The saved hash follows the rewritten code, while the loaded hash differs from it.
    EXPECT_STREQ(qstore.saved_hash, hash);
    EXPECT_STRNE(qstore.loaded_hash, hash);
    for (ttext* tab : code_tab) {
        EXPECT_EQ(tab->cursor, 0);
        EXPECT_EQ(tab->sel_start, -1);
        EXPECT_EQ(tab->sel_end, -1);
        EXPECT_EQ(tesk_undo(tab->undo), nullptr);
    }
    EXPECT_STREQ(qstate.run_param, "");
}

// The puny-font setting reaches every tab: when it changes, and in tabs made since (a
// reboot makes new ones, likely where the old ones were).
TEST_F(Machine, PunyFontSettingReachesEveryTab) {
    tbitmap* console_page = qstate.screen_page[0] = tesk_create_bitmap(128, 128, 8);
    struct step {
        int32_t font;
        bool reboot;
    };
    // The steps repeat a value, change it, then reboot with each value. After a reboot, the new
    // tabs are given the opposite keep_capitals, so only update_punycode_encoding can bring them
    // back to app.puny_font.
    for (step s :
         {step{1, false}, step{1, false}, step{0, false}, step{0, true}, step{1, true}, step{1, true}}) {
        app.puny_font = s.font;
        if (s.reboot) {
            // The setting is applied before the reboot too, so it is current while the reboot
            // builds new tabs.
            update_punycode_encoding();
            qstate.pending_command = MACHINE_CMD_REBOOT;
            process_command();
            for (ttext* tab : code_tab)
                tab->keep_capitals = 1 - s.font; // what a fresh tab might hold
        }
        update_punycode_encoding();
        for (ttext* tab : code_tab)
            EXPECT_EQ(tab->keep_capitals, s.font) << s.font << " " << s.reboot;
    }
    tesk_destroy_bitmap(console_page);
    qstate.screen_page[0] = nullptr;
}

} // namespace
