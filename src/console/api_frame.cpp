// The frame, input and coroutine bindings: flip and the hooks of the generated main loop
// and the program header, btn and btnp, the clock, and yield and coresume with the flag
// that tells a slice-end yield from the cartridge's own.
#include "api.h"
#include "console.h"

#include "lua.h"
#include "lua_lib.h"
#include "lua_state.h"

#include <cstring>

// All three hooks start as null. qubi6_flip tests each one before calling it, so a hook left unset
// simply skips that step.
void (*update_paused_menu_hook)() = nullptr;
void (*serial_end_frame_hook)() = nullptr;
void (*record_flip_video_frame_hook)() = nullptr;

namespace {

// The integer part of a 16.16 argument (0 when missing).
int32_t int_arg(lua_State* L, int i) {
    // This is an arithmetic shift, so negative values floor. For example, a raw value of -0x8000
    // (-0.5) gives -1.
    return lua_tonumber(L, i) >> 16;
}

int32_t raw_arg(lua_State* L, int i) {
    return lua_tonumber(L, i);
}

void push_int(lua_State* L, int32_t v) {
    // The shift is done on unsigned to avoid signed overflow. Only the low 16 bits of v survive:
    // 0x12345 is pushed with integer part 0x2345.
    lua_pushnumber(L, int32_t(uint32_t(v) << 16));
}

} // namespace

// Resource data is recorded once for each 1/60 s step of the frame: once at 60 fps, twice at 30
// and four times at 15. Any other rate records once. The CPU counters are reset here so the next
// frame starts with a fresh budget.
void qubi6_flip() {
    record_resource_data();
    if (qstate.fps == 30) record_resource_data();
    if (qstate.fps == 15) {
        record_resource_data();
        record_resource_data();
    }
    if (update_paused_menu_hook) update_paused_menu_hook();
    read_buttons();
    // Cleared on every flip; q6_holdframe sets it again for the next frame.
    qstate.hold_frame = 0;
    if (serial_end_frame_hook) serial_end_frame_hook();
    lua_reset_cpu_cycles();
    qstate.api_cycles_since_flip = 0;
    if (qstate.single_step) {
        // In single-step mode, the flip asks the machine to suspend and also homes the print
        // cursor.
        qstate.pending_command = MACHINE_CMD_SUSPEND;
        qstate.draw_state[DS_CURSOR_X] = 0;
        qstate.draw_state[DS_CURSOR_Y] = 0;
        qstate.draw_state[DS_PRINT_HOME_X] = 0;
    }
    // A video frame is recorded only when all three hold: rec_frames is non-null, the value it
    // points to is nonzero, and the hook is set.
    if (shell_input.rec_frames && *shell_input.rec_frames && record_flip_video_frame_hook)
        record_flip_video_frame_hook();
    // The superyield comes last, so all the bookkeeping above is finished before control leaves
    // the cartridge.
    lua_cpu_superyield();
}

int q6_flip(lua_State* L) {
    (void)L;
    qubi6_flip();
    return 0;
}

int q6___superyield(lua_State* L) {
    (void)L;
    lua_cpu_superyield();
    return 0;
}

int q6_holdframe(lua_State* L) {
    (void)L;
    qstate.hold_frame = 1;
    return 0;
}

// The main loop passes the 1/60 s steps of the frame: 1 at 60 fps, 2 at 30, 4 at 15.
int q6_update_buttons(lua_State* L) {
    // Steps are cut to 16 bits. The tick counter is added through unsigned so that it wraps
    // instead of overflowing.
    auto steps = int16_t(int_arg(L, 1));
    qstate.tick_count = int32_t(uint32_t(qstate.tick_count) + uint32_t(int32_t(steps)));
    update_buttons();
    return 0;
}

int q6_update_frame_rate(lua_State* L) {
    (void)L;
    update_frame_rate();
    return 0;
}

int q6_set_mainloop_exists(lua_State* L) {
    qstate.mainloop_exists = int_arg(L, 1);
    return 0;
}

int q6_set_fps(lua_State* L) {
    qstate.fps = qstate.base_fps = int_arg(L, 1);
    return 0;
}

int q6_mark_cpu(lua_State* L) {
    int32_t i = int_arg(L, 1);
    // Out-of-range indices are clamped: 5 marks slot 2 and -1 marks slot 0.
    i = i < 0 ? 0 : (i > 2 ? 2 : i);
    qstate.cpu_mark_cycles[i] = get_cpu_cycles_since_flip(0);
    qstate.cpu_mark_time[i] = tesk_get_time();
    return 0;
}

int q6_get_menu_item_selected(lua_State* L) {
    int32_t raw = raw_arg(L, 1);
    // Accepts integer parts 1 to 5, with any fraction: 2.5 reads slot 1. A selection is returned
    // only once, because the slot is zeroed after it is pushed.
    if (raw < 0x10000 || raw >= 0x60000) return 0;
    int32_t& selected = qstate.menu_item_selected[(raw >> 16) - 1];
    if (!selected) return 0;
    push_int(L, selected);
    selected = 0;
    return 1;
}

int q6_menuitem(lua_State* L) {
    int32_t i = int_arg(L, 1);
    // The menu item index must be 1 to 5. A missing, non-string or empty label clears the slot.
    // Labels are cut to 16 bytes, and the terminator is written at label[16].
    if (i < 1 || i > 5) return 0;
    char* label = qstate.menu_item_label[i - 1];
    size_t length = 0;
    const char* text = lua_isstring(L, 2) ? lua_tolstring(L, 2, &length) : nullptr;
    if (!text || !length) {
        label[0] = 0;
        return 0;
    }
    if (length > 16) length = 16;
    memcpy(label, text, length);
    label[length] = 0;
    return 0;
}

int q6_refund_cpu(lua_State* L) {
    int32_t raw = raw_arg(L, 1);
    // The refund is ignored unless refund_allowed is set. An integer part below -17 is also
    // ignored; -17 itself is accepted. The slice grows by twice the integer part: 3 adds 6 and -17
    // removes 34.
    if (!qstate.refund_allowed || raw < -17 * 0x10000) return 0;
    cpu_cycles_slice = int32_t(uint32_t(cpu_cycles_slice) + uint32_t(raw >> 16) * 2u);
    return 0;
}

int q6_btn_0(lua_State* L, int32_t pressed) {
    const auto& table = pressed ? qstate.button_state.pressed : qstate.button_state.down;
    // With no arguments, the result is a bitmask: player 0's buttons in the low byte and player
    // 1's in the next. Player 0 button 2 plus player 1 button 0 gives 0x104. This path charges no
    // CPU.
    if (lua_gettop(L) == 0) {
        int32_t mask = 0;
        for (int32_t b = 0; b < 8; b++) {
            if (table[0][b]) mask |= 1 << b;
            if (table[1][b]) mask |= 0x100 << b;
        }
        push_int(L, mask);
        return 1;
    }
    spend_cpu(4);
    int32_t p = lua_gettop(L) >= 2 ? int_arg(L, 2) : 0;
    // A player outside 0 to 7 gives false. The button index is clamped to 0 to 7 instead.
    if (p < 0 || p > 7) {
        lua_pushboolean(L, 0);
        return 1;
    }
    int32_t b = int_arg(L, 1);
    b = b < 0 ? 0 : (b > 7 ? 7 : b);
    lua_pushboolean(L, table[p][b] != 0);
    return 1;
}

int q6_btn(lua_State* L) {
    return q6_btn_0(L, 0);
}

int q6_btnp(lua_State* L) {
    return q6_btn_0(L, 1);
}

int q6_time(lua_State* L) {
    // tick_count counts 1/60 s steps. The product is taken in 64 bits: 90 ticks give 90*65536/60 =
    // 98304, which is 1.5 s.
    lua_pushnumber(L, int32_t(int64_t(qstate.tick_count) * 65536 / 60));
    return 1;
}

int q6_yield(lua_State* L) {
    // The count is the distance from the first argument slot to the top, so every argument is
    // yielded.
    return lua_yield(L, int(L->top - (L->ci->func + 1))); // all arguments
}

int q6_coresume(lua_State* L) {
    return luaB_coresume(L);
}

// Called three times by every coresume: it reads its argument off the stack directly.
int q6__yielded_to_escape_slice(lua_State* L) {
    // Exactly one numeric argument sets the flag from its integer part and returns nothing. Any
    // other call pushes the flag as a boolean.
    StkId arg = L->ci->func + 1;
    if (L->top - arg == 1 && ttisnumber(arg)) {
        L->yielded_to_escape_slice = nvalue(arg) >> 16;
        return 0;
    }
    setbvalue(L->top, L->yielded_to_escape_slice != 0);
    L->top++;
    return 1;
}
