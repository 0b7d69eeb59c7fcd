// The system bindings: loading and running programs, stopping, resetting and leaving the
// machine, the console's file commands (which a running cartridge may not use unless
// option x is set), help, the online stubs and cart data. What needs the shell's storage
// goes through system_link.
#include "api_system.h"
#include "console.h"

#include "lua.h"

#include <cstdio>
#include <cstring>
#include <ctime>

// Null until the shell sets it, and while it is null q6_load reports false for every name.
int32_t (*load_named_cart_hook)(const char* name, char* previous, int32_t previous_size,
                                int32_t* changed) = nullptr;
// A global, so every hook and view starts zeroed. The bindings test each one before using it.
system_shell_link system_link;

namespace {

// save, cd and mkdir refuse names of this many bytes or more.
constexpr int32_t NAME_LIMIT = 512;

// A command binding does nothing while a cartridge runs, unless option x is set.
bool command_refused() {
    // Only running_cart == 1 refuses, and exec_mode (option x) lifts the refusal.
    return qstate.running_cart == 1 && !qstate.exec_mode;
}

// A command without arguments that the shell carries out.
int run_command(void (*hook)()) {
    if (!command_refused() && hook) hook();
    return 0;
}

int32_t int_arg(lua_State* L, int i) {
    return lua_tonumber(L, i) >> 16;
}

void show(const char* text, int32_t milliseconds) {
    if (show_message_hook) show_message_hook(text, milliseconds);
}

void print_lines(const char* const* lines, const int32_t* colours, int32_t n) {
    for (int32_t i = 0; i < n; i++)
        qubi_print_col(lines[i], colours[i]);
}

} // namespace

// ---- programs ----

int q6_load(lua_State* L) {
    // Returns no result at all while a reset glitch counts.
    if (qstate.reset_glitch > 0) return 0;
    // Cart data is saved before the arguments are looked at, so even a refused or failed load
    // writes it.
    if (save_cdata_hook) save_cdata_hook();
    if (!lua_isstring(L, 1)) return 0;
    if (system_link.bbs_load_status) *system_link.bbs_load_status = 0;
    char name[1024];
    tesk_strlcpy(name, lua_tostring(L, 1), sizeof name);

    char label[32] = "";
    // A second argument keeps the run chain even when it is a non-string that leaves the label
    // empty. Only a bare load outside a running cartridge resets the chain.
    if (lua_gettop(L) >= 2) {
        if (lua_isstring(L, 2)) tesk_strlcpy(label, lua_tostring(L, 2), sizeof label);
    } else if (!qstate.running_cart) {
        reset_run_chain();
    }
    // Cleared on every load that gets this far, then filled from a string third argument.
    qstate.pending_run_param[0] = 0;
    if (lua_gettop(L) >= 3 && lua_isstring(L, 3))
        tesk_strlcpy(qstate.pending_run_param, lua_tostring(L, 3), sizeof qstate.pending_run_param);

    char previous[1024] = "";
    int32_t changed = 0;
    int32_t loaded =
        load_named_cart_hook ? load_named_cart_hook(name, previous, sizeof previous, &changed) : 0;
    // Both 0 (refused) and -1 (failed) give false, before any runtime state is reset.
    if (loaded <= 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // A label of at least two characters adds the file being left to the run chain, paired with
    // that label.
    if (strlen(label) > 1) add_run_chain_item(previous, label, 0);

    reset_runtime_state();
    if (current_code_tab) {
        current_code_tab->cursor = 0;
        current_code_tab->sel_start = current_code_tab->sel_end = -1;
        current_code_tab->scroll_x = current_code_tab->scroll_y = 0;
    }
    // With no working cartridge, memory is not reloaded, even though the runtime state and editor
    // view were already reset.
    if (qubi6_cart* cart = working_cart_hook ? working_cart_hook() : nullptr)
        qubi6_reload(&qstate, cart, 0, 0, 0x4300);
    spend_cpu(0x800000);
    if (!qstate.exec_mode && qstate.running_cart) {
        qstate.pending_command = MACHINE_CMD_RUN_CART;
        if (changed) qstate.load_wait = 30;
    }
    lua_pushboolean(L, 1);
    return 1;
}

int q6_run(lua_State* L) {
    if (qstate.reset_glitch > 0) return 0;
    // With an argument, the run parameter is replaced, and a non-string clears it. Without one,
    // run at the console clears both parameters, while a running cartridge keeps them.
    if (lua_gettop(L) >= 1) {
        qstate.pending_run_param[0] = 0;
        if (lua_isstring(L, 1))
            tesk_strlcpy(qstate.pending_run_param, lua_tostring(L, 1), sizeof qstate.pending_run_param);
    } else if (!qstate.running_cart) {
        qstate.pending_run_param[0] = 0;
        qstate.run_param[0] = 0;
    }
    // The shell runs the cartridge when the glitch's counter runs out.
    qstate.reset_glitch = 3;
    lua_cpu_superyield();
    return 0;
}

int q6_stop(lua_State* L) {
    if (qstate.reset_glitch > 0) return 0;
    qstate.pending_command = MACHINE_CMD_SUSPEND;
    for (int32_t i = 0; i < 4; i++)
        qubi6_poke(&qstate, qstate.ram_cart, ADDR_CAMERA + i, 0);
    // stop's own arguments are passed to print unchanged, so stop("msg", x, y, col) prints as
    // print would.
    q6_print(L);
    lua_cpu_superyield();
    return 0;
}

namespace {

// reboot and shutdown: refused by the shell while unsaved changes want confirming.
bool leave_refused(int32_t rebooting) {
    // Without the hook nothing is refused.
    return system_link.prepare_to_leave && system_link.prepare_to_leave(rebooting) != 0;
}

} // namespace

int q6_reboot(lua_State* L) {
    if (command_refused() || leave_refused(1)) return 0;
    qstate.pending_command = MACHINE_CMD_REBOOT;
    lua_cpu_superyield();
    return 0;
}

int q6_shutdown(lua_State* L) {
    if (command_refused() || leave_refused(0)) return 0;
    tesk_quit = 1;
    lua_cpu_superyield();
    return 0;
}

int q6_reset(lua_State* L) {
    int32_t* ds = qstate.draw_state;
    // The print cursor and home column survive the reset. They are saved here and written back
    // after the initial state overwrites draw_state.
    int32_t x = ds[DS_CURSOR_X], y = ds[DS_CURSOR_Y], home = ds[DS_PRINT_HOME_X];
    write_initial_state(&qstate);
    qubi6_srand(uint32_t(time(nullptr)) + uint32_t(tesk_get_time()));
    ds[DS_CURSOR_X] = x, ds[DS_CURSOR_Y] = y, ds[DS_PRINT_HOME_X] = home;
    spend_cpu(16);
    return 0;
}

// ---- the console's file commands ----

int q6_save(lua_State* L) {
    // Unlike the other file commands, save needs option x to run from a cartridge, and it then
    // saves the cartridge's live memory.
    if (qstate.running_cart && !qstate.exec_mode) {
        qubi_print("can not save while running");
        return 0;
    }
    if (qstate.exec_mode) {
        // What the cartridge changed in its memory is what gets saved.
        qubi6_cart* cart = working_cart_hook ? working_cart_hook() : nullptr;
        for (int32_t a = 0; cart && a < CART_ROM_SIZE; a++)
            qubi6_poke(nullptr, cart, a, qubi6_peek(&qstate, qstate.ram_cart, a));
    }
    const char* name = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    // A name of 512 bytes or more prints an error and saves nothing. An empty or non-string name
    // becomes null, which means the quick save.
    if (name && strlen(name) >= NAME_LIMIT) {
        qubi_print("filename too long");
        return 0;
    }
    if (system_link.save) system_link.save(name && name[0] ? name : nullptr);
    return 0;
}

int q6_cd(lua_State* L) {
    if (command_refused()) return 0;
    // No argument asks the shell to print the current folder. A non-string or over-long name is
    // dropped silently.
    if (lua_gettop(L) == 0) {
        if (system_link.change_folder) system_link.change_folder(nullptr);
        return 0;
    }
    if (!lua_isstring(L, 1) || strlen(lua_tostring(L, 1)) >= NAME_LIMIT) return 0;
    if (system_link.change_folder) system_link.change_folder(lua_tostring(L, 1));
    return 0;
}

int q6_ls(lua_State* L) {
    // The listing counters reset on every call, even when the listing is refused.
    qstate.listing_lines_left = 17;
    qstate.listing_wildcard = 0;
    // Any running cartridge refuses ls, exec mode included, unlike the test in command_refused.
    if (qstate.running_cart) return 0;
    const char* path = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    // A trailing "*" marks a wildcard listing. An empty path does not.
    if (path && path[0] && path[strlen(path) - 1] == '*') qstate.listing_wildcard = 1;
    if (system_link.list_files) system_link.list_files(path);
    return 0;
}

int q6_mkdir(lua_State* L) {
    if (command_refused()) return 0;
    if (lua_gettop(L) == 0) {
        qubi_print("mkdir [name]");
        return 0;
    }
    if (!lua_isstring(L, 1)) return 0;
    const char* name = lua_tostring(L, 1);
    if (strlen(name) >= NAME_LIMIT) {
        // An over-long name gives a single 0 result. Every other outcome gives no result.
        lua_pushinteger(L, 0);
        return 1;
    }
    if (system_link.make_folder) system_link.make_folder(name);
    return 0;
}

int q6_folder(lua_State* L) {
    if (command_refused()) return 0;
    if (lua_gettop(L) == 0) {
        if (system_link.open_folder) system_link.open_folder(nullptr);
        return 0;
    }
    const char* location = lua_isstring(L, 1) ? lua_tostring(L, 1) : "";
    // Only these four names reach the shell. Anything else, including a non-string, prints the
    // usage.
    for (const char* known : {"backups", "config", "bbs", "desktop"})
        if (!strcmp(location, known)) {
            if (system_link.open_folder) system_link.open_folder(location);
            return 0;
        }
    qubi_print_col("useage: folder [location]", 14);
    qubi_print("locations:");
    qubi_print("backups config bbs desktop");
    return 0;
}

int q6_info(lua_State* L) {
    return run_command(system_link.print_info);
}

int q6_help(lua_State* L) {
    if (command_refused()) return 0;
    if (lua_type(L, 1) == LUA_TSTRING) {
        if (system_link.print_help_topic) system_link.print_help_topic(lua_tostring(L, 1));
        return 0;
    }
    if (lua_gettop(L) > 0) {
        qubi_print_col("try: help <topic> instead. e.g.", 13);
        qubi_print("help gfx");
        return 0;
    }
    static const char* const lines[] = {"",
                                        "commands",
                                        "",
                                        "load <filename>  save <filename>",
                                        "run (or ctrl-r)  resume",
                                        "shutdown         reboot",
                                        "install_demos    ls",
                                        "cd <dirname>     mkdir <dirname>",
                                        "cd ..      to go up a directory",
                                        "keyconfig  to choose buttons",
                                        "trovia     to explore cartridges",
                                        "",
                                        "help <topic>",
                                        "gfx data audio system math lua",
                                        "",
                                        "press esc to toggle editor view",
                                        "alt+enter to toggle fullscreen",
                                        "alt+f4 or ctrl-q to fastquit",
                                        "ctrl-m/-/+ to adjust volume ",
                                        ""};
    static const int32_t colours[] = {6, 12, 6, 6, 6, 6, 6, 6, 6, 6, 14, 6, 6, 12, 6, 6, 6, 6, 6, 6};
    // Keeps the two tables the same length, so each line has its colour.
    static_assert(sizeof lines / sizeof lines[0] == sizeof colours / sizeof colours[0]);
    print_lines(lines, colours, int32_t(sizeof colours / sizeof colours[0]));
    return 0;
}

int q6_backup(lua_State* L) {
    return run_command(system_link.backup);
}

int q6_install_demos(lua_State* L) {
    return run_command(system_link.install_demos);
}

int q6_install_games(lua_State* L) {
    if (command_refused()) return 0;
    // The notice prints even when the shell provides no install hook.
    qubi_print_col("installing games to /games/", 14);
    if (system_link.install_games) system_link.install_games();
    return 0;
}

int q6_keyconfig(lua_State* L) {
    if (command_refused()) return 0;
    if (system_link.keyconfig_init) system_link.keyconfig_init();
    // Overlay mode and the blocked buttons take effect even without the hook.
    qstate.overlay_mode = 1;
    block_buttons();
    return 0;
}

int q6_trovia(lua_State* L) {
    if (command_refused()) return 0;
    qubi_print("trovia is not available");
    qubi_print("in this version.");
    return 0;
}

int q6_export(lua_State* L) {
    return 0;
}

int q6_import(lua_State* L) {
    return 0;
}

// ---- the online stubs ----

int q6_login(lua_State* L) {
    qubi_print("login unavailable");
    lua_pushnil(L);
    return 1;
}

int q6_logout(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

int q6_bbsreq(lua_State* L) {
    // The flag makes the message appear once, while every call still returns nil.
    if (!qstate.bbsreq_shown) show("can not connect to bbsreq host", 2000);
    qstate.bbsreq_shown = 1;
    lua_pushnil(L);
    return 1;
}

int q6_scoresub(lua_State* L) {
    // The same once-only message. Each call returns nil and 0.
    if (!qstate.scoresub_shown) show("high scores not implemented yet!", 2000);
    qstate.scoresub_shown = 1;
    lua_pushnil(L);
    lua_pushinteger(L, 0);
    return 2;
}

int q6_radio(lua_State* L) {
    lua_pushnil(L);
    lua_pushinteger(L, 0);
    return 2;
}

// ---- cart data ----

int q6_cartdata(lua_State* L) {
    if (!lua_isstring(L, 1)) return 0;
    // Without the hook the result is 1, so cartdata reports false. Only result 0 gives true.
    int32_t result = system_link.load_cdata ? system_link.load_cdata(L, lua_tostring(L, 1)) : 1;
    lua_pushboolean(L, result == 0);
    return 1;
}

int q6_dget(lua_State* L) {
    // An empty id is taken as cartdata not yet called, and both dget and dset raise an error.
    if (!qstate.cart_data_id[0]) {
        qubi6_runtime_error(L, "dget called before cartdata()");
        return 0;
    }
    int32_t i = int_arg(L, 1);
    // An index outside 0..63 reads 0. Values are stored and returned as raw 16.16 numbers.
    lua_pushnumber(L, i >= 0 && i < 64 ? qstate.cart_data[i] : 0);
    return 1;
}

int q6_dset(lua_State* L) {
    if (!qstate.cart_data_id[0]) {
        qubi6_runtime_error(L, "dset called before cartdata()");
        return 0;
    }
    int32_t i = int_arg(L, 1);
    if (i < 0 || i >= 64) return 0;
    int32_t v = lua_tonumber(L, 2);
    // The dirty flag is set only when the raw value differs, so rewriting the same value leaves
    // the flag as it was.
    if (qstate.cart_data[i] != v) {
        qstate.cart_data[i] = v;
        qstate.cart_data_dirty = 1;
    }
    return 0;
}
