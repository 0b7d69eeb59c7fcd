// The system bindings built so far: load (the shell resolves and reads the name through
// its hook) and extcmd's "go_back" / "breadcrumb"; other extcmd words are unknown yet.
#include "api_system.h"
#include "console.h"

#include "lua.h"

#include <cstdio>
#include <cstring>

int32_t (*load_named_cart_hook)(const char* name, char* previous, int32_t previous_size,
                                int32_t* changed) = nullptr;

int q6_load(lua_State* L) {
    if (qstate.reset_glitch > 0) return 0;
    if (save_cdata_hook) save_cdata_hook();
    if (!lua_isstring(L, 1)) return 0;
    char name[1024];
    tesk_strlcpy(name, lua_tostring(L, 1), sizeof name);

    char label[32] = "";
    if (lua_gettop(L) >= 2) {
        if (lua_isstring(L, 2)) tesk_strlcpy(label, lua_tostring(L, 2), sizeof label);
    } else if (!qstate.running_cart) {
        reset_run_chain();
    }
    qstate.pending_run_param[0] = 0;
    if (lua_gettop(L) >= 3 && lua_isstring(L, 3))
        tesk_strlcpy(qstate.pending_run_param, lua_tostring(L, 3), sizeof qstate.pending_run_param);

    char previous[1024] = "";
    int32_t changed = 0;
    int32_t loaded =
        load_named_cart_hook ? load_named_cart_hook(name, previous, sizeof previous, &changed) : 0;
    if (loaded <= 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (strlen(label) > 1) add_run_chain_item(previous, label, 0);

    reset_runtime_state();
    if (current_code_tab) {
        current_code_tab->cursor = 0;
        current_code_tab->sel_start = current_code_tab->sel_end = -1;
        current_code_tab->scroll_x = current_code_tab->scroll_y = 0;
    }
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

int q6_extcmd(lua_State* L) {
    if (!lua_isstring(L, 1)) return 0;
    const char* command = lua_tostring(L, 1);
    if ((!strcmp(command, "go_back") || !strcmp(command, "breadcrumb")) && get_run_chain_filename()) {
        follow_current_breadcrumb();
        lua_cpu_superyield();
        return 0;
    }
    char text[300];
    snprintf(text, sizeof text, "unknown extcmd:%s", command);
    if (show_message_hook) show_message_hook(text, 2000);
    return 0;
}
