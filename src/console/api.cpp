// Registration of the programming interface: the globals a cartridge sees, in their
// fixed order, and the list of interface names the source tokenizer treats as built-ins.
#include "api.h"
#include "console.h"
#include "token.h"

#include "lua.h"
#include "lua_lib.h"

// Fixed slots of interface names. Each is copied with tesk_strlcpy bounded by API_NAME_SIZE. Only
// the first api_function_names slots are filled.
char api_function_name[API_NAME_SLOTS][API_NAME_SIZE];
// The number of filled slots in api_function_name. add_api_function_name stops at API_NAME_SLOTS,
// so this never goes past it.
int32_t api_function_names;

// Must run before the list is refilled; otherwise new names would be added after an earlier
// state's list. The first two slots are emptied, so they read as empty strings until something is
// added.
void init_api_function_names() {
    api_function_names = 0;
    api_function_name[0][0] = 0;
    api_function_name[1][0] = 0;
}

// Appends in call order, so the list follows the order of api_table.
void add_api_function_name(const char* name) {
    // Once every slot is full, further names are dropped without any error.
    if (api_function_names >= API_NAME_SLOTS) return;
    tesk_strlcpy(api_function_name[api_function_names], name, API_NAME_SIZE);
    api_function_names++;
}

namespace {

// FAST entries are registered with the LUA_FAST_CFUNCTION flag, which is the calling form the q6f_
// natives are written for. ORDINARY entries are pushed as plain C functions.
enum : uint8_t { ORDINARY = 0, FAST = 1 };

// One global binding. The same function can appear under several names, for example q6_ls as "ls"
// and "dir", and q6_shutdown as "shutdown" and "exit".
struct api_entry {
    const char* name;
    lua_CFunction fn;
    uint8_t kind;
    // Entries with 0 still become globals, but the tokenizer does not see them as built-ins.
    // Examples are "dir", "t", "exit" and the underscore-prefixed names.
    uint8_t listed; // added to the API name list
};

// The whole interface in registration order.
const api_entry api_table[] = {
    {"deli", tremove, ORDINARY, 1},
    {"add", tinsert, ORDINARY, 1},
    {"del", tdel, ORDINARY, 1},
    {"count", tcount, ORDINARY, 1},
    {"flip", q6_flip, ORDINARY, 1},
    {"__flip", q6_flip, ORDINARY, 0},
    {"__superyield", q6___superyield, ORDINARY, 0},
    {"reset", q6_reset, ORDINARY, 1},
    {"camera", q6_camera, ORDINARY, 1},
    {"clip", q6_clip, ORDINARY, 1},
    {"cls", q6_cls, ORDINARY, 1},
    {"folder", q6_folder, ORDINARY, 0},
    {"ls", q6_ls, ORDINARY, 1},
    {"dir", q6_ls, ORDINARY, 0},
    {"cd", q6_cd, ORDINARY, 0},
    {"mkdir", q6_mkdir, ORDINARY, 0},
    {"backup", q6_backup, ORDINARY, 0},
    {"install_demos", q6_install_demos, ORDINARY, 0},
    {"install_games", q6_install_games, ORDINARY, 0},
    {"keyconfig", q6_keyconfig, ORDINARY, 0},
    {"trovia", q6_trovia, ORDINARY, 0},
    {"pset", q6f_pset, FAST, 1},
    {"pget", q6f_pget, FAST, 1},
    {"color", q6_color, ORDINARY, 1},
    {"print", q6_print, ORDINARY, 1},
    {"printh", q6_printh, ORDINARY, 1},
    {"tostr", q6_tostr, ORDINARY, 1},
    {"__tostr", q6_tostr, ORDINARY, 0},
    {"__print", q6_print, ORDINARY, 0},
    {"__printh", q6_printh, ORDINARY, 0},
    {"cursor", q6_cursor, ORDINARY, 1},
    {"tonum", q6_tonum, ORDINARY, 1},
    {"spr", q6_spr, ORDINARY, 1},
    {"sspr", q6_sspr, ORDINARY, 1},
    {"rect", q6f_rect, FAST, 1},
    {"rectfill", q6f_rectfill, FAST, 1},
    {"circ", q6_circ, ORDINARY, 1},
    {"circfill", q6_circfill, ORDINARY, 1},
    {"oval", q6_oval, ORDINARY, 1},
    {"ovalfill", q6_ovalfill, ORDINARY, 1},
    {"line", q6_line, ORDINARY, 1},
    {"tline", q6_tline, ORDINARY, 1},
    {"pal", q6_pal, ORDINARY, 1},
    {"palt", q6_palt, ORDINARY, 1},
    {"fillp", q6_fillp, ORDINARY, 1},
    {"mapdraw", q6_map, ORDINARY, 1},
    {"map", q6_map, ORDINARY, 1},
    {"mget", q6_mget, ORDINARY, 1},
    {"mset", q6_mset, ORDINARY, 1},
    {"fget", q6_fget, ORDINARY, 1},
    {"fset", q6_fset, ORDINARY, 1},
    {"sget", q6_sget, ORDINARY, 1},
    {"sset", q6_sset, ORDINARY, 1},
    {"music", q6_music, ORDINARY, 1},
    {"sfx", q6_sfx, ORDINARY, 1},
    {"serial", q6_serial, ORDINARY, 1},
    {"memcpy", q6_memcpy, ORDINARY, 1},
    {"memset", q6_memset, ORDINARY, 1},
    {"reload", q6_reload, ORDINARY, 1},
    {"cstore", q6_cstore, ORDINARY, 1},
    {"rnd", q6_rnd, ORDINARY, 1},
    {"srand", q6f_srand, FAST, 1},
    {"ceil", q6f_ceil, FAST, 1},
    {"sgn", q6f_sgn, FAST, 1},
    {"abs", q6f_abs, FAST, 1},
    {"mid", q6f_mid, FAST, 1},
    {"cos", q6f_cos, FAST, 1},
    {"sin", q6f_sin, FAST, 1},
    {"sqrt", q6f_sqrt, FAST, 1},
    {"atan2", q6f_atan2, FAST, 1},
    {"bnot", q6f_bnot, FAST, 1},
    {"flr", q6f_flr, FAST, 1},
    {"band", q6f_band, FAST, 1},
    {"bor", q6f_bor, FAST, 1},
    {"bxor", q6f_bxor, FAST, 1},
    {"shl", q6f_shl, FAST, 1},
    {"shr", q6f_shr, FAST, 1},
    {"lshr", q6f_lshr, FAST, 1},
    {"rotl", q6f_rotl, FAST, 1},
    {"rotr", q6f_rotr, FAST, 1},
    {"min", q6f_min, FAST, 1},
    {"max", q6f_max, FAST, 1},
    {"peek", q6_peek, ORDINARY, 1},
    {"peek2", q6_peek2, ORDINARY, 1},
    {"peek4", q6_peek4, ORDINARY, 1},
    {"poke", q6f_poke, FAST, 1},
    {"poke2", q6f_poke2, FAST, 1},
    {"poke4", q6f_poke4, FAST, 1},
    {"__load", q6_load, ORDINARY, 0},
    {"load", q6_load, ORDINARY, 1},
    {"save", q6_save, ORDINARY, 0},
    {"run", q6_run, ORDINARY, 1},
    {"stop", q6_stop, ORDINARY, 1},
    {"reboot", q6_reboot, ORDINARY, 0},
    {"shutdown", q6_shutdown, ORDINARY, 0},
    {"exit", q6_shutdown, ORDINARY, 0},
    {"info", q6_info, ORDINARY, 0},
    {"export", q6_export, ORDINARY, 0},
    {"import", q6_import, ORDINARY, 0},
    {"help", q6_help, ORDINARY, 0},
    {"time", q6_time, ORDINARY, 1},
    {"t", q6_time, ORDINARY, 0},
    {"login", q6_login, ORDINARY, 1},
    {"logout", q6_logout, ORDINARY, 1},
    {"bbsreq", q6_bbsreq, ORDINARY, 1},
    {"scoresub", q6_scoresub, ORDINARY, 1},
    {"extcmd", q6_extcmd, ORDINARY, 1},
    {"__extcmd", q6_extcmd, ORDINARY, 0},
    {"radio", q6_radio, ORDINARY, 0},
    {"set_draw_slice", q6_set_draw_slice, ORDINARY, 1},
    {"btn", q6_btn, ORDINARY, 1},
    {"btnp", q6_btnp, ORDINARY, 1},
    {"_menuitem", q6_menuitem, ORDINARY, 0},
    {"cartdata", q6_cartdata, ORDINARY, 1},
    {"dget", q6_dget, ORDINARY, 1},
    {"dset", q6_dset, ORDINARY, 1},
    {"stat", q6_stat, ORDINARY, 1},
    {"sub", q6_sub, ORDINARY, 1},
    {"chr", q6_chr, ORDINARY, 1},
    {"ord", q6_ord, ORDINARY, 1},
    {"split", q6_split, ORDINARY, 1},
    {"__pairs__", luaB_pairs, ORDINARY, 0},
    {"__ipairs__", luaB_ipairs, ORDINARY, 0},
    {"type", q6_type, ORDINARY, 1},
    {"next", luaB_next, ORDINARY, 1},
    {"inext", ipairsaux, ORDINARY, 1},
    {"setmetatable", luaB_setmetatable, ORDINARY, 1},
    {"getmetatable", luaB_getmetatable, ORDINARY, 1},
    {"rawequal", luaB_rawequal, ORDINARY, 1},
    {"rawlen", luaB_rawlen, ORDINARY, 1},
    {"rawget", luaB_rawget, ORDINARY, 1},
    {"rawset", luaB_rawset, ORDINARY, 1},
    {"assert", luaB_assert, ORDINARY, 1},
    {"cocreate", luaB_cocreate, ORDINARY, 1},
    {"coresume", q6_coresume, ORDINARY, 1},
    {"yield", q6_yield, ORDINARY, 1},
    {"costatus", luaB_costatus, ORDINARY, 1},
    {"unpack", unpack, ORDINARY, 1},
    {"pack", pack, ORDINARY, 1},
    {"select", luaB_select, ORDINARY, 1},
    {"__trace", db_traceback, ORDINARY, 0},
    {"trace", db_traceback, ORDINARY, 0},
    {"holdframe", q6_holdframe, ORDINARY, 0},
    {"_startframe", q6_holdframe, ORDINARY, 0},
    {"_get_menu_item_selected", q6_get_menu_item_selected, ORDINARY, 0},
    {"_update_buttons", q6_update_buttons, ORDINARY, 0},
    {"_update_framerate", q6_update_frame_rate, ORDINARY, 0},
    {"_set_mainloop_exists", q6_set_mainloop_exists, ORDINARY, 0},
    {"_set_fps", q6_set_fps, ORDINARY, 0},
    {"_mark_cpu", q6_mark_cpu, ORDINARY, 0},
    {"_map_display", q6_map_display, ORDINARY, 0},
    {"__refund_cpu__", q6_refund_cpu, ORDINARY, 0},
};
// This count must change together with the table. If a name appeared twice, the later entry would
// be the global, because lua_setglobal overwrites.
static_assert(sizeof api_table / sizeof api_table[0] == 152);

// Registered again before each run, so that a cartridge that replaced or removed one
// cannot break the next run. All are ordinary bindings.
const api_entry system_table[] = {
    {"__refund_cpu__", q6_refund_cpu, ORDINARY, 0},
    {"__pairs__", luaB_pairs, ORDINARY, 0},
    {"__ipairs__", luaB_ipairs, ORDINARY, 0},
    {"__stop", q6_stop, ORDINARY, 0},
    {"__print", q6_print, ORDINARY, 0},
    {"__printh", q6_printh, ORDINARY, 0},
    {"__tostr", q6_tostr, ORDINARY, 0},
    {"__load", q6_load, ORDINARY, 0},
    {"__extcmd", q6_extcmd, ORDINARY, 0},
    {"__tostring__", luaB_tostring, ORDINARY, 0},
    {"tostring", luaB_tostring, ORDINARY, 0},
    {"__type", luaB_type, ORDINARY, 0},
    {"__select", luaB_select, ORDINARY, 0},
    {"__coresume", q6_coresume, ORDINARY, 0},
    {"__yielded_to_escape_slice", q6__yielded_to_escape_slice, ORDINARY, 0},
    {"cd", q6_cd, ORDINARY, 0},
    {"mkdir", q6_mkdir, ORDINARY, 0},
    {"run", q6_run, ORDINARY, 0},
    {"ls", q6_ls, ORDINARY, 0},
    {"login", q6_login, ORDINARY, 0},
    {"load", q6_load, ORDINARY, 0},
    {"save", q6_save, ORDINARY, 0},
    {"help", q6_help, ORDINARY, 0},
    {"reboot", q6_reboot, ORDINARY, 0},
    {"reset", q6_reset, ORDINARY, 0},
    {"shutdown", q6_shutdown, ORDINARY, 0},
    {"exit", q6_shutdown, ORDINARY, 0},
    {"info", q6_info, ORDINARY, 0},
    {"export", q6_export, ORDINARY, 0},
    {"import", q6_import, ORDINARY, 0},
};
// Several names appear only in this table, such as "tostring", "__type", "__stop" and
// "__yielded_to_escape_slice". They exist as globals only once add_c_functions_system has run.
static_assert(sizeof system_table / sizeof system_table[0] == 30);

// For FAST entries, lua_pushcclosure is passed LUA_FAST_CFUNCTION; for the others it is passed 0.
// lua_setglobal then pops the function into the global of that name, replacing whatever the
// cartridge left there.
void register_entry(lua_State* L, const api_entry& e) {
    lua_pushcclosure(L, e.fn, e.kind == FAST ? LUA_FAST_CFUNCTION : 0);
    lua_setglobal(L, e.name);
}

} // namespace

// Clears the name list first, so after each call it holds only this table's listed names.
// Registration follows table order.
void add_c_functions(lua_State* L) {
    init_api_function_names();
    for (const api_entry& e : api_table) {
        register_entry(L, e);
        if (e.listed) add_api_function_name(e.name);
    }
}

// Leaves the API name list untouched and does not clear any other globals. Only the thirty names
// in system_table are overwritten.
void add_c_functions_system(lua_State* L) {
    for (const api_entry& e : system_table)
        register_entry(L, e);
}
