// The frame, input and coroutine bindings, run in process: cartridges whose generated
// main loop runs frame after frame, btn and btnp, the clock, flip's forced yield, the
// main loop's hooks, and coroutines cut by the slice budget.
#include "api.h"
#include "console.h"

#include "lua.h"
#include "lua_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr int32_t ONE = 0x10000;

class Frames : public ::testing::Test {
  protected:
    void SetUp() override {
        qstate.fps = qstate.base_fps = 30;
        qstate.exec_mode = 0;
        qstate.running = 0;
        qstate.reset_glitch = 0;
        qstate.single_step = 0;
        memset(&qstate.button_state, 0, sizeof qstate.button_state);
        memset(teskkey, 0, sizeof teskkey);
        init_code_tabs();
        for (ttext* t : code_tab)
            t->text[0] = 0;
        reset_lua_machine();
    }
    void TearDown() override {
        suspend_program();
        memset(teskkey, 0, sizeof teskkey);
        qstate.single_step = 0;
        qstate.pending_command = MACHINE_CMD_NONE;
    }

    // Runs frames until the program stops (at most frames of them); the number run. A
    // stop asked for in a frame takes effect before the next, as the shell runs it.
    static int run_frames(int frames) {
        int i = 0;
        for (; i < frames && qstate.running; i++) {
            run_slice();
            if (qstate.pending_command == MACHINE_CMD_SUSPEND) {
                qstate.pending_command = MACHINE_CMD_NONE;
                suspend_program();
            }
        }
        return i;
    }
    static void command(const char* text, int frames = 10) {
        run_program(text, 1);
        run_frames(frames);
    }
    static void cartridge(const char* code, int frames) {
        tesk_strlcpy(code_tab[0]->text, code, CODE_TAB_CAPACITY);
        run_program(code, 0);
        run_frames(frames);
    }
    static int32_t raw(lua_State* L, const char* name) {
        lua_getglobal(L, name);
        int32_t v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    static int32_t raw_global(const char* name) { return raw(L0_cart, name); }
    static bool bool_global(const char* name) {
        lua_getglobal(L0_cart, name);
        bool v = lua_toboolean(L0_cart, -1);
        lua_pop(L0_cart, 1);
        return v;
    }
    static std::string string_global(const char* name) {
        lua_getglobal(L0_cart, name);
        const char* s = lua_tostring(L0_cart, -1);
        std::string v = s ? s : "(nil)";
        lua_pop(L0_cart, 1);
        return v;
    }
    static std::string error_text() {
        if (!error_text_buffer) return "";
        return std::string(reinterpret_cast<const char*>(error_text_buffer->data),
                           size_t(error_text_buffer->length));
    }
    // Calls a binding with number arguments (raw 16.16) and leaves its results.
    static int call(lua_CFunction fn, std::initializer_list<int32_t> args) {
        lua_settop(L0_cart, 0);
        for (int32_t a : args)
            lua_pushnumber(L0_cart, a);
        return fn(L0_cart);
    }
};

TEST_F(Frames, CartridgeRunsFrameAfterFrameAndStopsItself) {
    cartridge("function _init() n=0 end\n"
              "function _update() n+=1 if n==5 then stop() end end\n"
              "function _draw() d=(d or 0)+1 end",
              50);
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(qstate.running, 0);
    EXPECT_EQ(raw_global("n"), 5 * ONE);
    EXPECT_EQ(raw_global("d"), 4 * ONE) << "the fifth frame stopped before drawing";
    EXPECT_EQ(qstate.mainloop_exists, 2);
}

TEST_F(Frames, FrameRateFollowsTheUpdateFunction) {
    struct tcase {
        const char* name;
        const char* code;
        int32_t fps;
    };
    const tcase cases[] = {
        {"_update60", "function _update60() n=(n or 0)+1 end", 60},
        {"_update", "function _update() n=(n or 0)+1 end", 30},
        {"only _draw", "function _draw() n=(n or 0)+1 end", 30},
    };
    for (const tcase& c : cases) {
        reset_lua_machine();
        cartridge(c.code, 0);
        int frames = run_frames(12);
        EXPECT_EQ(error_text(), "") << c.name;
        EXPECT_EQ(qstate.running, 1) << c.name;
        EXPECT_EQ(qstate.base_fps, c.fps) << c.name;
        int32_t calls = raw_global("n") >> 16;
        EXPECT_GE(calls, frames) << c.name;
        // Each call is one frame of the asked rate on the 1/60 s clock, also when the rate
        // in force falls and the main loop calls twice a frame.
        EXPECT_EQ(qstate.tick_count, calls * 60 / c.fps) << c.name;
        suspend_program();
    }
}

TEST_F(Frames, TimeIsThreeAfterNinetyFramesAtThirty) {
    cartridge("function _update() n=(n or 0)+1 s=time() u=t() end", 90);
    EXPECT_EQ(raw_global("n"), 90 * ONE);
    EXPECT_EQ(raw_global("s"), 3 * ONE);
    EXPECT_EQ(raw_global("u"), 3 * ONE);
}

TEST_F(Frames, HeldButtonThroughTheMainLoop) {
    cartridge("p={} function _update() n=(n or 0)+1 if btnp(4) then add(p,n) end "
              "h=btn(4) m=btn() end",
              1);
    // Held from the second frame: a key held when the run started would stay blocked.
    teskkey[29] = 1; // Z: O of player 0
    run_frames(24);
    EXPECT_EQ(error_text(), "");
    EXPECT_TRUE(bool_global("h"));
    EXPECT_EQ(raw_global("m"), 16 * ONE);
    lua_getglobal(L0_cart, "p");
    std::string presses;
    for (int i = 1; i <= int(lua_rawlen(L0_cart, -1)); i++) {
        lua_rawgeti(L0_cart, -1, i);
        presses += std::to_string(lua_tonumber(L0_cart, -1) >> 16) + " ";
        lua_pop(L0_cart, 1);
    }
    lua_pop(L0_cart, 1);
    EXPECT_EQ(presses, "2 17 21 25 ");
}

TEST_F(Frames, BtnArgumentsAndMasks) {
    // The run blocks the buttons and clears the button registers: set them after.
    run_program("a=btn(9) b=btn(-3) c=btn(5,7) d=btn(5,8) e=btn(0,-1) f=btn() g=btnp() h=btnp(2) "
                "i=btn(0,1.9)",
                1);
    button_state_record& s = qstate.button_state;
    memset(&s, 0, sizeof s);
    s.down[0][7] = 1;
    s.down[0][0] = 1;
    s.down[1][1] = 1;
    s.down[1][7] = 1;
    s.pressed[0][2] = 1;
    s.pressed[1][3] = 1;
    s.down[7][5] = 1;
    qstate.api_cycles_since_flip = 0;
    run_frames(10);
    EXPECT_EQ(error_text(), "");
    lua_State* L = L0_command;
    struct tcase {
        const char* name;
        int32_t value;
    };
    const tcase cases[] = {
        {"a", 1}, {"b", 1}, {"c", 1}, {"d", 0}, {"e", 0}, {"h", 1}, {"i", 0},
    };
    for (const tcase& c : cases) {
        lua_getglobal(L, c.name);
        EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN) << c.name;
        EXPECT_EQ(lua_toboolean(L, -1), c.value) << c.name;
        lua_pop(L, 1);
    }
    // Bits 0..7 player 0, bits 8..15 player 1: 0x8281 is above 32767, so it wraps.
    EXPECT_EQ(raw(L, "f"), int32_t(0x82810000u));
    EXPECT_EQ(raw(L, "g"), 0x804 * ONE);
    // 4 units for each call with arguments, out-of-range players included; none without.
    EXPECT_EQ(qstate.api_cycles_since_flip, 7 * 8);
}

TEST_F(Frames, FlipEndsTheFrame) {
    command("a=1 holdframe() h=1 flip() a=2", 0);
    run_slice();
    EXPECT_EQ(raw(L0_command, "a"), ONE) << "flip yields at once";
    EXPECT_EQ(qstate.hold_frame, 0);
    EXPECT_EQ(qstate.api_cycles_since_flip, 0);
    EXPECT_LT(cpu_cycles_slice, 64) << "the engine's counters start again";
    run_slice();
    EXPECT_EQ(raw(L0_command, "a"), 2 * ONE);

    // Single-stepping stops after the frame, with the cursor home.
    qstate.single_step = 1;
    qstate.draw_state[DS_CURSOR_X] = 20;
    qstate.draw_state[DS_CURSOR_Y] = 30;
    qubi6_flip();
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_SUSPEND);
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_X], 0);
    EXPECT_EQ(qstate.draw_state[DS_CURSOR_Y], 0);
}

TEST_F(Frames, MainLoopHooks) {
    // _mark_cpu clamps its index: 5 writes mark 2, -1 mark 0.
    qstate.cpu_mark_time[2] = qstate.cpu_mark_time[0] = -1;
    call(q6_mark_cpu, {5 * ONE});
    call(q6_mark_cpu, {-ONE});
    EXPECT_GE(qstate.cpu_mark_time[2], 0);
    EXPECT_GE(qstate.cpu_mark_time[0], 0);

    call(q6_set_fps, {60 * ONE});
    EXPECT_EQ(qstate.fps, 60);
    EXPECT_EQ(qstate.base_fps, 60);

    // Menu items 1..5: labels cut to 16 characters, other indices ignored.
    memset(qstate.menu_item_label, 'x', sizeof qstate.menu_item_label);
    lua_settop(L0_cart, 0);
    lua_pushnumber(L0_cart, 6 * ONE);
    lua_pushstring(L0_cart, "six");
    q6_menuitem(L0_cart);
    EXPECT_EQ(qstate.menu_item_label[4][0], 'x');
    lua_settop(L0_cart, 0);
    lua_pushnumber(L0_cart, 5 * ONE);
    lua_pushstring(L0_cart, "twenty characters!!!");
    q6_menuitem(L0_cart);
    EXPECT_STREQ(qstate.menu_item_label[4], "twenty character");
    call(q6_menuitem, {5 * ONE});
    EXPECT_STREQ(qstate.menu_item_label[4], "");

    // A selection is reported once.
    qstate.menu_item_selected[0] = 0x70;
    EXPECT_EQ(call(q6_get_menu_item_selected, {ONE + ONE / 2}), 1);
    EXPECT_EQ(lua_tonumber(L0_cart, -1), 0x70 * ONE);
    EXPECT_EQ(call(q6_get_menu_item_selected, {ONE}), 0);
    qstate.menu_item_selected[0] = 1;
    EXPECT_EQ(call(q6_get_menu_item_selected, {ONE / 2}), 0) << "below 1";
    EXPECT_EQ(qstate.menu_item_selected[0], 1);
    qstate.menu_item_selected[0] = 0;
}

TEST_F(Frames, RefundLowersTheSliceCount) {
    struct tcase {
        int32_t allowed, arg, change;
    };
    const tcase cases[] = {
        {1, -17 * ONE, -34}, {1, -16 * ONE, -32}, {1, -20 * ONE, 0}, {1, -17 * ONE - 1, 0}, {0, -17 * ONE, 0},
    };
    for (const tcase& c : cases) {
        qstate.refund_allowed = c.allowed;
        cpu_cycles_slice = 1000;
        call(q6_refund_cpu, {c.arg});
        EXPECT_EQ(cpu_cycles_slice, 1000 + c.change) << c.arg << " allowed " << c.allowed;
    }
}

TEST_F(Frames, CoroutinesYieldAndSurviveTheSliceEnd) {
    command("co=cocreate(function(a) local b=yield(a+1) r=b end) "
            "ok,v=coresume(co,1) coresume(co,5) st=costatus(co)");
    EXPECT_EQ(error_text(), "");
    lua_State* L = L0_command;
    EXPECT_EQ(raw(L, "v"), 2 * ONE);
    EXPECT_EQ(raw(L, "r"), 5 * ONE);

    // A coroutine cut by the slice budget is resumed until it really yields or ends.
    command("co=cocreate(function() for i=1,600000 do end done=true end) "
            "ok=coresume(co) st=costatus(co)",
            200);
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(qstate.running, 0);
    lua_getglobal(L, "done");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_getglobal(L, "st");
    EXPECT_STREQ(lua_tostring(L, -1), "dead");
    lua_pop(L, 2);

    // The flag is set only by exactly one number; a string reads it.
    lua_settop(L0_cart, 0);
    lua_pushstring(L0_cart, "1");
    EXPECT_EQ(q6__yielded_to_escape_slice(L0_cart), 1);
    EXPECT_EQ(lua_type(L0_cart, -1), LUA_TBOOLEAN);
    EXPECT_EQ(call(q6__yielded_to_escape_slice, {ONE}), 0);
    EXPECT_EQ(call(q6__yielded_to_escape_slice, {}), 1);
    EXPECT_TRUE(lua_toboolean(L0_cart, -1));
    call(q6__yielded_to_escape_slice, {0});
}

} // namespace
