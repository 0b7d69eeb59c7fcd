// The cartridge runner: a fresh Lua machine per cartridge, the compiled program text
// (header, glyph constants, aliases, preprocessed code and main loop), one console
// frame of execution in slices of the virtual CPU budget, the memory-limit rules between
// slice sections, and stopping and resuming the program.
#include "api.h"
#include "console.h"
#include "program_text.h"
#include "sound.h"

#include "lua.h"
#include "lua_debug.h"
#include "lua_lib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// L0 is the state every call here acts on. It points either at the cartridge's main state or at
// the command thread created inside it, and set_lua_thread and run_program switch between them.
lua_State* L0_cart;
lua_State* L0_command;
lua_State* L0;
// When set, this expands the program text into expanded_buffer and returns nonzero on failure,
// which ends run_program with exec_failed set and no message of its own. When unset, the text is
// copied unchanged.
int32_t (*flatten_includes_hook)(const char* text, char* out, int32_t capacity) = nullptr;
void (*save_cdata_hook)() = nullptr;

namespace {

constexpr int32_t CODE_BUFFER_SIZE = 0x40000;
// Checked against the text after include expansion, and only for cartridge programs.
constexpr int32_t CHAR_LIMIT = 65536;
// Multiplied by the token count into qstate.lua_overhead, so 1000 tokens give 12000; command
// programs record 0.
constexpr int32_t OVERHEAD_PER_TOKEN = 12;
constexpr int32_t SKIPPED_CYCLES_MAX = 0x8840000;

char* lua_code_buffer;
char* expanded_buffer;
// Tick of the last garbage-collection strike, so gc_strikes grows at most once per tick however
// many sections run in it; -1 means none yet.
int32_t last_strike_frame = -1;
int32_t cam_x0, cam_y0;

// Words rewrite_command recognises at the start of the text; each must be followed by the end of
// the text or by a space.
const char* const short_command[] = {
    "help",   "run",    "cls",       "folder", "reboot", "shutdown",      "ls",
    "dir",    "mkdir",  "cd",        "load",   "save",   "install_demos", "install_games",
    "info",   "export", "keyconfig", "trovia", "import", "login",         "logout",
    "upload", "backup", "reset",     "man",
};

// Each buffer is allocated on first need and then kept. If either allocation fails the result is
// false, and the next call retries only the missing one.
bool ensure_buffers() {
    if (!lua_code_buffer) lua_code_buffer = static_cast<char*>(malloc(CODE_BUFFER_SIZE));
    if (!expanded_buffer) expanded_buffer = static_cast<char*>(malloc(CODE_BUFFER_SIZE));
    return lua_code_buffer && expanded_buffer;
}

// Appends to the code buffer, never past its end.
void append(const char* s) {
    // Requires lua_code_buffer to hold a terminated string. With 262140 of the 262144 bytes
    // already used, a 10-byte s has only 3 of its bytes copied, leaving room for the terminator.
    size_t at = strlen(lua_code_buffer);
    size_t n = strlen(s);
    if (n > size_t(CODE_BUFFER_SIZE) - 1 - at) n = size_t(CODE_BUFFER_SIZE) - 1 - at;
    memcpy(lua_code_buffer + at, s, n);
    lua_code_buffer[at + n] = 0;
}

const char* command_alias(const char* word) {
    return dealias(word);
}

// The call a bare command word stands for, quoted so that no argument can break out of
// its string. False when the text is not a command word.
bool rewrite_command(const char* text) {
    for (const char* word : short_command) {
        size_t n = strlen(word);
        // A prefix match is not enough on its own. For "runner", the word "run" matches, but the
        // next character is neither the end nor a space, so the search moves on.
        if (strncmp(text, word, n) != 0) continue;
        const char* name = command_alias(word);
        if (text[n] == 0) {
            append(" ");
            append(name);
            append("()");
            return true;
        }
        // An argument is rewritten only when text follows the space and does not open with a
        // quote. Text like load "x" falls through and is compiled as Lua.
        if (text[n] == ' ' && text[n + 1] && text[n + 1] != '"') {
            append(" ");
            append(name);
            append("(\"");
            char escaped[8];
            // Backslashes and quotes get a backslash before them, and line breaks become \n or \r
            // escapes, so load a"b passes the string text a\"b.
            for (const char* p = text + n + 1; *p; p++) {
                if (*p == '\\' || *p == '"')
                    snprintf(escaped, sizeof escaped, "\\%c", *p);
                else if (*p == '\n')
                    snprintf(escaped, sizeof escaped, "\\n");
                else if (*p == '\r')
                    snprintf(escaped, sizeof escaped, "\\r");
                else
                    snprintf(escaped, sizeof escaped, "%c", *p);
                append(escaped);
            }
            append("\")");
            return true;
        }
    }
    // A lone s is matched outside the table and calls trovia without going through dealias.
    if (!strcmp(text, "s")) {
        append(" trovia()");
        return true;
    }
    return false;
}

void save_cart_data() {
    if (save_cdata_hook) save_cdata_hook();
    qstate.last_cdata_save_ms = tesk_get_time();
}

// Changed cart data is written at most once a second while the program runs.
void save_changed_cart_data() {
    // Every save_cart_data call, including the one in suspend_program, restarts the one-second
    // wait; the time is widened to 64 bits before subtracting.
    if (qstate.cart_data_dirty && int64_t(tesk_get_time()) - qstate.last_cdata_save_ms > 1000)
        save_cart_data();
}

void set_budget_for_frame() {
    // Spreads 0x800000 (8388608) cycles a second over the frame rate: 279620 per slice at 30 fps,
    // or 139810 at 60. A frame rate of zero or below is treated as 30.
    int32_t fps = qstate.fps > 0 ? qstate.fps : 30;
    lua_set_cpu_cycles_slice_max(0x800000 / fps);
}

// Expects the compiler's message on top of L0's stack and pops it at the end. The compiled text's
// first two lines are the header, so the cartridge's own line is qubi6_last_line_number - 2. A
// command gets only the short message.
void report_compile_error(const char* code, int32_t is_command) {
    qstate.exec_failed = 1;
    qstate.draw_state[DS_PEN] = 6;
    int tab = 0;
    int line = 0;
    const char* source_line = nullptr;
    if (is_command) {
        error_qubi_print_col("syntax error", 14);
    } else {
        line = find_tab_line(qubi6_last_line_number, &tab);
        // A zero from find_tab_line means the error line is not in the cartridge's text, so only
        // the short message is shown.
        if (line == 0) {
            error_qubi_print_col("syntax error", 14);
        } else {
            navigate_to_error_line(line, tab);
            char text[128];
            snprintf(text, sizeof text, "syntax error line %d (tab %d)", line, tab);
            error_qubi_print_col(text, 14);
            source_line = get_nth_line_ex(code, qubi6_last_line_number - 2, 1);
            error_qubi_print_col(source_line, 7);
        }
    }
    const char* message = lua_tostring(L0, -1);
    const char* rest = extract_syntax_error(message, !is_command && line == 0);
    if (rest) {
        if (!strcmp(rest, "unexpected symbol near 'end'") && source_line && !strstr(source_line, "end"))
            error_qubi_print_col("unexpected end of line", 6);
        else
            error_qubi_print_col(rest, 6);
    }
    lua_pop(L0, 1);
    qstate.stopped_since_run = 1;
}

void report_runtime_error() {
    qstate.exec_failed = 1;
    const char* message = lua_tostring(L0, -1);
    if (qstate.running_cart) {
        if (qubi6_runtime_line > 2) {
            int tab = 0;
            int line = find_tab_line(qubi6_runtime_line, &tab);
            if (tab < count_visible_tabs()) {
                char text[128];
                snprintf(text, sizeof text, "runtime error line %d tab %d", line, tab);
                error_qubi_print_col(text, 14);
                qubi6_cart* cart = working_cart_hook ? working_cart_hook() : nullptr;
                if (cart && cart->code)
                    error_qubi_print_col(get_nth_line_ex(cart->code, qubi6_runtime_line - 2, 1), 7);
                if (line > 0) navigate_to_error_line(line, tab);
            } else {
                error_qubi_print_col("runtime error", 14);
            }
        }
    } else {
        error_qubi_print_col("runtime error", 14);
    }
    extract_runtime_error(message);
    if (qstate.lua_alloc_refused)
        qstate.lua_alloc_refused = 0;
    else if (qstate.running_cart)
        print_traceback(L0);
}

} // namespace

// Charges two cycles per unit, and two for an n of zero, so spend_cpu(8) in qubi6_srand charges
// 16; a negative n charges nothing. The total is summed as unsigned, so it wraps.
void spend_cpu(int32_t n) {
    if (n < 0) return;
    int32_t cycles = n == 0 ? 2 : 2 * n;
    qstate.api_cycles_since_flip = int32_t(uint32_t(qstate.api_cycles_since_flip) + uint32_t(cycles));
    lua_add_cpu_cycles(cycles);
}

void spend_cpu_8MHz(int32_t n) {
    if (n < 0) return;
    int32_t cycles = n == 0 ? 1 : n;
    qstate.api_cycles_since_flip = int32_t(uint32_t(qstate.api_cycles_since_flip) + uint32_t(cycles));
    lua_add_cpu_cycles(cycles);
}

int32_t get_cpu_cycles_since_flip(int32_t flag) {
    // A nonzero flag gives the cycles charged through spend_cpu and spend_cpu_8MHz since
    // run_program zeroed them; zero gives the Lua machine's own count.
    return flag ? qstate.api_cycles_since_flip : lua_get_cpu_cycles();
}

void qubi6_register_cycles_spent_in_skipped_frames(int32_t n) {
    if (n < 0) return;
    // The sum is taken in 64 bits and clamped to SKIPPED_CYCLES_MAX, so a large n cannot wrap the
    // stored 32-bit total.
    int64_t sum = int64_t(qstate.skipped_frame_cycles) + n;
    if (sum > SKIPPED_CYCLES_MAX) sum = SKIPPED_CYCLES_MAX;
    qstate.skipped_frame_cycles = sum < 0 ? 0 : int32_t(sum);
}

lua_State* set_lua_thread(int32_t which) {
    L0 = which ? L0_command : L0_cart;
    return L0;
}

lua_State* get_current_L0() {
    return L0;
}

// Closing the cartridge state also ends the command thread inside it. All three pointers are
// cleared before the new state is made, so a failed lua_newstate leaves them null and run_program
// reports out of memory.
void reset_lua_machine() {
    if (L0_cart) lua_close(L0_cart);
    L0_cart = L0 = L0_command = nullptr;
    L0_cart = L0 = lua_newstate(qubi6_lua_alloc, nullptr);
    if (!L0_cart) return;
    L0_command = lua_newthread(L0_cart);
    // The command thread stays referenced from the registry through the global table.
    lua_setglobal(L0_cart, "__command_thread");
    add_c_functions(L0_cart);
    // A pause of 100 starts each collection cycle without waiting for memory to grow. A step
    // multiplier of 200 makes the collector run at twice the speed of allocation.
    lua_gc(L0_cart, LUA_GCSETPAUSE, 100);
    lua_gc(L0_cart, LUA_GCSETSTEPMUL, 200);
}

void (*cart_started_hook)() = nullptr;
void (*slice_started_hook)() = nullptr;
void (*clear_download_hook)() = nullptr;

// The Lua machine is rebuilt before run_program, so the cartridge compiles into a fresh state.
// run_program only compiles, so the sound, frame-rate and effect resets after it all come before
// the first slice runs.
void run_cart() {
    qubi6_cart* cart = working_cart_hook ? working_cart_hook() : nullptr;
    if (!cart || !cart->code) return;
    qstate.machine_mode = MACHINE_MODE_RUNNING;
    merge_code_from_tabs();
    map_deselect(qstate.map_dbmp);
    // The pending run parameter is consumed here, so it applies to this run only.
    tesk_strlcpy(qstate.run_param, qstate.pending_run_param, sizeof qstate.run_param);
    qstate.pending_run_param[0] = 0;
    qstate.running_cart_id[0] = 0;
    qstate.running_file_name[0] = 0;
    qstate.stopped_since_run = 0;
    qstate.last_store_file_name[0] = 0;
    reset_lua_machine();
    qubi6_reload(&qstate, qstate.ram_cart, 0, 0, 0x4300);
    // The last cartridge's cart data and pause-menu items do not carry over.
    qstate.cart_data_id[0] = 0;
    memset(qstate.menu_item_label, 0, sizeof qstate.menu_item_label);
    memset(qstate.menu_item_selected, 0, sizeof qstate.menu_item_selected);
    qubi6_assert_message(nullptr);
    qubi6_srand(uint32_t(time(nullptr)) + uint32_t(tesk_get_time()));
    run_program(cart->code, 0);
    tesk_stop_all_sounds();
    tmusic_stop(nullptr, 0);
    qstate.fps = qstate.base_fps = 30;
    for (int32_t& fx : qstate.audio_fx)
        fx = 0;
    block_buttons();
    if (cart_started_hook) cart_started_hook();
    qstate.reload_countdown = 0;
    qstate.single_step = 0;
    qstate.resumable = 1;
    set_draw_display(0);
}

// Only compiles and prepares the program; the code itself runs later, from run_slice. The resume
// words skip compilation and continue the suspended cartridge state instead.
void run_program(const char* text, int32_t is_command) {
    if (!text) text = "";
    if (error_text_buffer) {
        tesk_destroy_buffer(error_text_buffer);
        error_text_buffer = nullptr;
    }
    // A dot, or empty text while single-stepping, advances one step; both it and the resume words
    // reuse the suspended state.
    bool dot = !strcmp(text, ".") || (!text[0] && qstate.single_step);
    if (dot || !strcmp(text, "resume") || !strcmp(text, "resume()") || !strcmp(text, "r")) {
        // A cartridge that finishes clears resumable, and reset_lua_machine can leave L0_cart
        // null, so either one blocks resuming.
        if (!L0_cart || !qstate.resumable) {
            qubi_print_col("nothing to resume", 6);
            return;
        }
        L0 = L0_cart;
        sound_store(tesk_state.audio_hold, 0u);
        qstate.running_cart = 1;
        qstate.running = 1;
        block_buttons();
        if (dot) {
            qstate.single_step = 1;
            qstate.fps = qstate.base_fps;
        } else {
            qstate.single_step = 0;
        }
        return;
    }
    if (!L0_cart) reset_lua_machine();
    if (!L0_cart || !ensure_buffers()) {
        qstate.exec_failed = 1;
        qubi_print_col("out of memory", 6);
        return;
    }
    qstate.single_step = 0;
    add_c_functions_system(L0_cart);
    // The header captures __refund_cpu__ privately and then sets the global to nil; a program
    // whose text names it gets refunds turned off.
    qstate.refund_allowed = strstr(text, "__refund_cpu__") ? 0 : 1;
    // A plain text search: "function _draw" matches, but _draw at the very start of the text, or
    // after a tab or line break, does not.
    qstate.has_draw = strstr(text, " _draw") ? 1 : 0;
    qstate.api_cycles_since_flip = 0;
    qstate.skipped_frame_cycles = 0;
    lua_reset_cpu_cycles();
    // 279620 is 0x800000 / 30, the same budget set_budget_for_frame gives at 30 fps.
    lua_set_cpu_cycles_slice_max(279620);

    if (flatten_includes_hook) {
        if (flatten_includes_hook(text, expanded_buffer, CODE_BUFFER_SIZE) != 0) {
            qstate.exec_failed = 1;
            return;
        }
    } else {
        tesk_strlcpy(expanded_buffer, text, CODE_BUFFER_SIZE);
    }

    int32_t overhead = 0;
    if (is_command) {
        L0 = L0_command;
    } else {
        auto length = int32_t(strlen(expanded_buffer));
        if (length > CHAR_LIMIT) {
            qstate.exec_failed = 1;
            qubi_print_col("program exceeds char limit", 6);
            qubi_print_2_col("%d / %d chars\n", length, CHAR_LIMIT, 6);
            return;
        }
        int32_t tokens = count_tokens(expanded_buffer);
        if (tokens > TOKEN_LIMIT) {
            qstate.exec_failed = 1;
            qubi_print_col("program too large", 6);
            qubi_print_2_col("%d / %d tokens\n", tokens, TOKEN_LIMIT, 6);
            return;
        }
        L0 = L0_cart;
        overhead = OVERHEAD_PER_TOKEN * tokens;
    }
    lua_reset_call_state_qubi6(L0);

    lua_code_buffer[0] = 0;
    append(program_header());
    append(glyph_constants());
    append(local_aliases());
    append(";\n");
    if (!strcmp(qstate.running_cart_id, "19488") || !strcmp(qstate.running_cart_id, "10388"))
        append(" nd=0 ");
    // config must be followed by a byte below '!', such as the end of the text, a space or a
    // control byte; the unsigned cast keeps bytes above 0x7f out. So "config 3" passes "3" and
    // "configx" is not matched.
    bool config = !strncmp(text, "config", 6) && uint8_t(text[6]) < '!';
    if (config) {
        // "config" alone has no argument after its separator.
        run_config(text[6] ? text + 7 : "");
        lua_code_buffer[0] = 0;
    } else {
        size_t before = strlen(lua_code_buffer);
        if (rewrite_command(text)) {
            // The header and the call alone.
            char call[512];
            // The call is copied out first, at most 511 bytes, because the buffer is cleared and
            // rebuilt around it.
            tesk_strlcpy(call, lua_code_buffer + before, sizeof call);
            lua_code_buffer[0] = 0;
            append(program_header());
            append(call);
            append(is_command ? "\n _end_of_program = 1 \n" : program_main_loop());
        } else {
            // The preprocessed text goes after the header, into the room left in the buffer; a
            // nonzero result means it did not fit.
            if (qubi6_preprocess(expanded_buffer, lua_code_buffer + before,
                                 size_t(CODE_BUFFER_SIZE) - before) != 0) {
                qstate.exec_failed = 1;
                qubi_print_col("program too large", 6);
                return;
            }
            append(is_command ? "\n _end_of_program = 1 \n" : program_main_loop());
        }
    }

    qstate.lua_compiling = 1;
    int status = luaL_loadstring(L0, lua_code_buffer);
    qstate.lua_compiling = 0;
    qstate.lua_overhead = overhead;
    if (status != LUA_OK) {
        report_compile_error(expanded_buffer, is_command);
        return;
    }
    // On success, the compiled chunk is left on L0's stack, and run_slice_section starts it with
    // lua_resume.
    block_buttons();
    reset_runtime_state();
    qstate.running_cart = is_command ? 0 : 1;
    qstate.running = 1;
}

// Runs up to 8192 sections in one frame. Another section starts only when the previous one set
// lua_soft_limit_hit, which is cleared before each section.
void run_slice() {
    set_budget_for_frame();
    lua_cpu_prepare_for_slice();
    if (slice_started_hook) slice_started_hook();
    // A print that waits for frames holds the program until it is done.
    if (continue_print_text()) return;
    for (int32_t i = 0; i < 8192; i++) {
        qstate.slice_sections++;
        qstate.lua_soft_limit_hit = 0;
        run_slice_section();
        if (!qstate.lua_soft_limit_hit) break;
    }
}

// Collection happens only here, between sections. The collector is restarted, stepped (or fully
// run once gc_strikes passes 64), and stopped again before the program resumes.
void run_slice_section() {
    if (!L0 || !L0_cart) return;
    lua_gc(L0, LUA_GCRESTART, 0);
    bool collecting = lua_gc(L0, LUA_GCISRUNNING, 0) != 0;
    if (collecting) {
        if (qstate.gc_strikes > 64)
            lua_gc(L0, LUA_GCCOLLECT, 0);
        else
            lua_gc(L0, LUA_GCSTEP, 200);
    }
    // Over the soft limit, a strike is counted at most once per tick, then a full collection runs,
    // then luaC_fullgc. If memory is still over the limit, the machine is rebuilt and the program
    // stopped as out of memory.
    if (lua_counted_memory() > LUA_SOFT_LIMIT && collecting) {
        if (qstate.tick_count != last_strike_frame) {
            qstate.gc_strikes++;
            last_strike_frame = qstate.tick_count;
        }
        int32_t before = lua_counted_memory();
        lua_gc(L0, LUA_GCCOLLECT, 0);
        if (lua_counted_memory() > LUA_SOFT_LIMIT) {
            if (lua_gc(L0, LUA_GCISRUNNING, 0))
                luaC_fullgc(L0, 1);
            else
                tesk_debug("gc not running; could not perform emergency collection\n");
            tesk_debugf("gc hard collect: %d -> %d (overhead:%d)\n", before, lua_counted_memory(),
                        qstate.lua_overhead);
        }
        if (lua_counted_memory() > LUA_SOFT_LIMIT) {
            reset_lua_machine();
            suspend_program();
            qstate.exec_failed = 1;
            qubi_print_col("out of memory", 6);
            return;
        }
    }
    lua_gc(L0, LUA_GCSTOP, 0);

    if (qstate.running != 1) return;
    lua_cpu_prepare_for_resume();
    int status = lua_resume(L0, nullptr, 0);
    if (status == LUA_YIELD) {
        // Budget spent, flip or a forced yield: resumed in the next frame.
    } else if (status == LUA_OK) {
        suspend_program();
        // A finished cartridge can no longer be resumed; a finished command leaves the flag alone.
        if (L0 == L0_cart) qstate.resumable = 0;
    } else if (!qstate.reset_glitch) {
        // During a reset glitch, an error neither stops the program nor is popped.
        suspend_program();
        report_runtime_error();
        lua_pop(L0, 1);
    }
    save_changed_cart_data();
}

// Each set bit of the keep byte preserves one group from the resets below. The groups are: 1
// screen palette, 2 ADDR_PAL2_MODE, 4 audio effects, 8 bitplane masks, 16 print attributes, 32
// fill pattern, 64 pen, and 128 graphics source and draw target. A keep byte of 0x41 keeps the
// palette and pen and resets the rest. The camera, clip and cursor resets after this block apply
// to commands too.
void suspend_program() {
    if (qstate.reset_glitch) return;
    if (qstate.running_cart) {
        L0_cart = L0;
        sound_store(tesk_state.audio_hold, 1u);
        save_cart_data();
        uint8_t keep = qstate.memory[ADDR_KEEP_ON_STOP];
        if (!(keep & 1))
            for (int32_t i = 0; i < 16; i++)
                qubi6_poke(&qstate, nullptr, ADDR_SCREEN_PAL + i, i);
        if (!(keep & 2)) qubi6_poke(&qstate, nullptr, ADDR_PAL2_MODE, 0);
        if (!(keep & 4))
            for (int32_t& fx : qstate.audio_fx)
                fx = 0;
        if (!(keep & 8)) {
            qubi6_poke(&qstate, nullptr, ADDR_BITPLANE_MASKS, 0);
            qstate.draw_state[DS_BITPLANE] = 0xff;
            qstate.draw_state[DS_WRITE_MASK] = 15;
            qstate.draw_state[DS_READ_MASK] = 15;
        }
        if (!(keep & 16)) {
            qubi6_poke(&qstate, nullptr, ADDR_PRINT_ATTRS, 0);
            if (!(qstate.memory[ADDR_MISC_FLAGS] & 16))
                for (int32_t a = ADDR_PRINT_ATTRS + 1; a <= ADDR_PRINT_ATTRS + 3; a++)
                    qubi6_poke(&qstate, nullptr, a, 0);
        }
        if (!(keep & 32))
            for (int32_t a = ADDR_FILL_PATTERN; a < ADDR_FILL_PATTERN + 3; a++)
                qubi6_poke(&qstate, nullptr, a, 0);
        if (!(keep & 64)) qubi6_poke(&qstate, nullptr, ADDR_PEN, 6);
        if (!(keep & 128)) {
            qubi6_poke(&qstate, nullptr, ADDR_GFX_SOURCE, 0);
            qubi6_poke(&qstate, nullptr, ADDR_DRAW_TARGET, 0x60);
        }
        if (!qstate.stopped_since_run) qstate.stopped_since_run = 1;
    }
    qstate.running = 0;
    qstate.hold_frame = 0;
    // The camera is saved and zeroed, and the clip is set to the full 128 by 128 area, so console
    // output is drawn unshifted.
    cam_x0 = qstate.draw_state[DS_CAMERA_X];
    cam_y0 = qstate.draw_state[DS_CAMERA_Y];
    qstate.draw_state[DS_CAMERA_X] = qstate.draw_state[DS_CAMERA_Y] = 0;
    qstate.draw_state[DS_CLIP + 0] = 0;
    qstate.draw_state[DS_CLIP + 1] = 0;
    qstate.draw_state[DS_CLIP + 2] = 128;
    qstate.draw_state[DS_CLIP + 3] = 128;
    update_gfx_clipping();
    set_draw_display(0);
    qstate.draw_state[DS_CURSOR_X] = 0;
    qstate.draw_state[DS_PRINT_HOME_X] = 0;
    int32_t& y = qstate.draw_state[DS_CURSOR_Y];
    // Clamped to 0-122, so -5 becomes 0 and 200 becomes 122.
    y = y < 0 ? 0 : (y > 122 ? 122 : y);
    if (qstate.running_cart)
        while (tesk_keypressed())
            tesk_readkey();
    if (qstate.exec_mode) tesk_quit = 1;
    if (clear_download_hook) clear_download_hook();
    tesk_reset_clip(qstate.draw_target);
}

// Undoes only the camera and display parts of suspend_program; the clip and cursor it reset stay
// as they are.
void continue_program() {
    qstate.running = 1;
    qstate.draw_state[DS_CAMERA_X] = cam_x0;
    qstate.draw_state[DS_CAMERA_Y] = cam_y0;
    update_gfx_clipping();
    set_draw_display(qstate.draw_display);
}

// Clears the 0x80 register bytes and rewrites the fixed defaults, keeping the byte at 0x5f37, the
// cursor row and the generator words across the clear. It runs after a successful compile, before
// the first slice.
void reset_runtime_state() {
    int32_t cx = qstate.draw_state[DS_CURSOR_X], cy = qstate.draw_state[DS_CURSOR_Y];
    // The generator's words live in the generator, not in the memory image: keep them there.
    uint32_t rand_high = get_rand_seed(0), rand_low = get_rand_seed(1);
    uint8_t r37 = qstate.memory[0x5f37];
    qubi6_memset(&qstate, nullptr, ADDR_REGISTERS, 0, 0x80);
    qubi6_poke(&qstate, nullptr, ADDR_GFX_SOURCE, 0);
    qubi6_poke(&qstate, nullptr, ADDR_DRAW_TARGET, 0x60);
    qubi6_poke(&qstate, nullptr, ADDR_MAP_PAGE, 0x20);
    qubi6_poke(&qstate, nullptr, ADDR_MAP_WIDTH, 0x80);
    set_rand_seed(0, rand_high);
    set_rand_seed(1, rand_low);
    qubi6_poke(&qstate, nullptr, 0x5f37, r37);
    reset_register_mirrors(&qstate);
    qstate.draw_state[DS_CURSOR_X] = 0;
    (void)cx;
    qstate.draw_state[DS_CURSOR_Y] = cy;
    update_gfx_clipping();
    qubi6_assert_message(nullptr);
    qstate.slice_sections = 0;
    qstate.tick_count = 0;
    qstate.gc_strikes = 0;
    // Matches the zeroed tick count, so the first strike of the new program is counted.
    last_strike_frame = -1;
    if (serial_reset_hook) serial_reset_hook();
    if (!qstate.overlay_mode && clear_download_hook) clear_download_hook();
    destroy_print_buffer();
    reset_print_context();
}
