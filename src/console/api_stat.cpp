// stat, the cartridge's window on the machine (memory, CPU, frame rates, sound, the devkit
// keyboard and mouse, the clock, identities), and extcmd, its requests to the shell
// (captures, the pause menu, a reset, going back, the window title and output names).
#include "api_system.h"
#include "console.h"
#include "sound.h"

#include "lua.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A reset request that comes within this many milliseconds of the last accepted one is dropped by
// request_reset.
constexpr int32_t RESET_DEBOUNCE_MS = 500;
// extcmd "folder" opens the output folder only while qstate.folder_opens is below this value, and
// the counter stops rising once it reaches it.
constexpr int32_t FOLDER_OPENS_PER_MINUTE = 10;

// Arguments arrive as raw 16.16 values, so the shift keeps the integer part and rounds down: raw
// 0x28000 (2.5) gives 2, and raw -0x8000 (-0.5) gives -1.
int32_t int_arg(lua_State* L, int i) {
    return lua_tonumber(L, i) >> 16;
}

void show(const char* text, int32_t milliseconds) {
    if (show_message_hook) show_message_hook(text, milliseconds);
}

bool devkit_on() {
    // Bit 0 of the devkit byte turns the keyboard and mouse codes on. While it is clear they
    // report false, 0 or "".
    return qstate.memory[ADDR_DEVKIT] & 1;
}

// Shown once per run chain, and only for a cartridge that came with an id.
void devkit_notice(bool mouse) {
    // The flag is set before the message shows, so whichever keyboard or mouse code is read first
    // decides which text appears.
    if (qstate.devkit_message_shown || !qstate.running_cart || !qstate.running_cart_id[0]) return;
    qstate.devkit_message_shown = 1;
    show(mouse ? "devkit mouse enabled" : "devkit keyboard enabled", 2000);
}

// The index of an effect among the running cartridge's 64, or -1.
int32_t sfx_index(const sfx_record* effect) {
    qubi6_cart* cart = qstate.ram_cart;
    // Addresses are compared, so only a record inside the running cartridge's own sfx array is
    // found. A null record, any other record, or no cartridge gives -1.
    if (!effect || !cart) return -1;
    for (int32_t i = 0; i < 64; i++)
        if (&cart->sfx[i] == effect) return i;
    return -1;
}

const mixer_state_record* cached(int32_t entry) {
    return system_link.audio_moment_cache ? &system_link.audio_moment_cache[entry] : nullptr;
}

int32_t memory_in_kib() {
    // The clamp to 0..0x200000 keeps the shift inside int32_t. Shifting the byte count left by 6
    // gives KiB as a raw 16.16 number: 1024 bytes become 0x10000, which is 1.0 KiB.
    return std::clamp(lua_counted_memory(), 0, 0x200000) << 6;
}

// The next typed character, taken off the front of the queue.
std::string next_typed_key() {
    if (qstate.typed_key_count <= 0) return "";
    std::string key(1, char(qstate.typed_keys[0]));
    // The count is first held to the buffer's size so the move below never runs past it. The
    // remaining count-1 bytes then move one place toward the front.
    qstate.typed_key_count = std::min<int32_t>(qstate.typed_key_count, sizeof qstate.typed_keys) - 1;
    memmove(qstate.typed_keys, qstate.typed_keys + 1, size_t(qstate.typed_key_count));
    return key;
}

int32_t clock_field(int32_t n) {
    tdatetime t{};
    // Codes 90 and up ask the clock with a true flag, and 80-85 ask with false. Both ranges map
    // through n % 10 onto year to second, so 93 gives the hour.
    tesk_get_datetime(&t, n >= 90);
    const int32_t fields[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    return fields[n % 10];
}

const char* running_hash() {
    const char* hash = system_link.running_hash ? system_link.running_hash() : nullptr;
    return hash ? hash : "";
}

int32_t pause_menu_entries() {
    return system_link.build_paused_menu ? system_link.build_paused_menu() : 0;
}

// What a code pushes; the switch below picks one.
struct stat_value {
    // NUMBER is pushed as an integer, RAW as an already-scaled 16.16 value, BOOLEAN from number,
    // and TEXT from text.
    enum { NUMBER, RAW, BOOLEAN, TEXT, NIL } kind;
    int32_t number;
    std::string text;
};

stat_value number(int32_t v) {
    return {stat_value::NUMBER, v, {}};
}
stat_value raw(int32_t v) {
    return {stat_value::RAW, v, {}};
}
stat_value boolean(bool v) {
    return {stat_value::BOOLEAN, v ? 1 : 0, {}};
}
stat_value text(std::string v) {
    return {stat_value::TEXT, 0, std::move(v)};
}
stat_value nil() {
    return {stat_value::NIL, 0, {}};
}

// Code 37 never reaches here because stat_code handles it first. Codes 32-36, 38 and 39 do reach
// here.
stat_value devkit_mouse(int32_t n) {
    if (!devkit_on()) return number(0);
    devkit_notice(true);
    int32_t x = 0, y = 0, buttons = 0;
    tesk_get_mouse(&x, &y, &buttons);
    // Bit 2 of the devkit byte. Without it the relative-motion codes 38 and 39 read 0.
    bool locked = qstate.memory[ADDR_DEVKIT] & 4;
    switch (n) {
    case 32: return number(x);
    case 33: return number(y);
    case 34: return number(buttons & 7);
    case 35: return number(qstate.mouse_wheel_x);
    case 36: return number(qstate.mouse_wheel_y);
    case 38: return number(locked ? qstate.mouse_rel_x : 0);
    case 39: return number(locked ? qstate.mouse_rel_y : 0);
    default: return number(0);
    }
}

// The exact codes in the switch are tried first and the range checks after it catch the rest. A
// code in both, such as 37 or 57, takes the switch's answer.
stat_value stat_code(lua_State* L, int32_t n) {
    switch (n) {
    // Code 0 runs a full collection before measuring. Code 99 reports the same figure without
    // collecting.
    case 0: lua_gc(L, LUA_GCCOLLECT, 0); return raw(memory_in_kib());
    case 99: return raw(memory_in_kib());
    case 1: return raw(cycles_2_frame_capacity(lua_get_cpu_cycles()));
    case 2: return raw(cycles_2_frame_capacity(qstate.api_cycles_since_flip));
    case 3: return number(qstate.draw_display);
    case 4: {
        if (!qstate.printh_clipboard_text) return text("");
        char* glyphs = convert_escaped_to_glyphs(qstate.printh_clipboard_text, nullptr);
        stat_value v = text(glyphs ? glyphs : "");
        tesk_free(glyphs);
        return v;
    }
    case 5: return number(41);
    case 6: return text(qstate.run_param);
    case 7: return number(qstate.fps);
    case 8: return number(qstate.base_fps);
    case 9: return number(tesk_get_fps());
    case 10: return number(qstate.fps_drop_strikes);
    case 11: return number(get_number_of_displays());
    case 12: return number(23);
    // Each call rebuilds the pause menu through the shell to count its entries. With 3 entries,
    // code 13 gives 47 and code 15 gives 80.
    case 13: return number(59 - 4 * pause_menu_entries());
    case 14: return number(104);
    case 15: return number(68 + 4 * pause_menu_entries());
    case 28:
        if (!devkit_on()) return boolean(false);
        devkit_notice(false);
        // A missing or non-number key code gives the number 0 rather than a boolean.
        if (lua_type(L, 2) != LUA_TNUMBER) return number(0);
        return boolean(tesk_get_key_state(int_arg(L, 2)) != 0);
    case 29: return number(tesk_count_joysticks());
    case 30:
        if (!devkit_on()) return boolean(false);
        devkit_notice(false);
        return boolean(qstate.typed_key_count > 0);
    case 31:
        if (!devkit_on()) return text("");
        devkit_notice(false);
        return text(next_typed_key());
    case 37: {
        if (devkit_on()) devkit_notice(true);
        // Reading the mouse change flags clears them, so a second read gives 0 until they are set
        // again.
        int32_t flags = qstate.draw_state[DS_MOUSE_CHANGES];
        qstate.draw_state[DS_MOUSE_CHANGES] = 0;
        return number(flags);
    }
    case 40:
        if (devkit_on()) devkit_notice(true);
        return number(0);
    case 57: return boolean(tesk_music_is_playing());
    case 100: {
        const char* label = get_run_chain_label();
        return label ? text(label) : nil();
    }
    case 101:
        if (qstate.running_cart_id[0] && qstate.running_cart) return text(qstate.running_cart_id);
        return nil();
    case 103: return text(running_hash());
    case 104: return boolean(false);
    case 106: {
        // The run parameter and the cartridge hash are joined before hashing. The same cartridge
        // started with another parameter therefore gives another identity.
        std::string identity = std::string(qstate.run_param) + running_hash();
        char sha[41] = "";
        tesk_sha1(identity.data(), int32_t(identity.size()), sha);
        return text(sha);
    }
    case 107: return number(system_link.bbs_load_status ? *system_link.bbs_load_status : 0);
    case 108: return number(system_link.serial_sound_waiting ? system_link.serial_sound_waiting() : 0);
    case 109: return number(tconfig.mix_buffer_size / 4);
    case 110: return boolean(qstate.single_step);
    case 120:
    case 121: {
        int32_t left = system_link.serial_file_remaining ? system_link.serial_file_remaining(n - 120) : 0;
        return boolean(left > 0);
    }
    case 122: return boolean(false);
    case 124: return text("");
    default: break;
    }
    // Reached only by codes the switch did not take: sound, the devkit mouse, a nil block at
    // 64-71, the clock, and 0 for everything else.
    if ((n >= 16 && n <= 26) || (n >= 46 && n <= 56)) return number(audio_stat(n));
    if (n >= 32 && n <= 39) return devkit_mouse(n);
    if (n >= 64 && n <= 71) return nil();
    if ((n >= 80 && n <= 85) || (n >= 90 && n <= 95)) return number(clock_field(n));
    return number(0);
}

} // namespace

int q6_stat(lua_State* L) {
    spend_cpu(16);
    // Without an argument, stat reports code 1.
    int32_t n = lua_gettop(L) ? int_arg(L, 1) : 1;
    stat_value v = stat_code(L, n);
    switch (v.kind) {
    case stat_value::NUMBER: lua_pushinteger(L, v.number); break;
    case stat_value::RAW: lua_pushnumber(L, v.number); break;
    case stat_value::BOOLEAN: lua_pushboolean(L, v.number); break;
    case stat_value::TEXT: lua_pushlstring(L, v.text.data(), v.text.size()); break;
    case stat_value::NIL: lua_pushnil(L); break;
    }
    return 1;
}

int32_t audio_stat(int32_t n) {
    // Reads channel n-16, or channel n-12 when that one plays nothing. Code 17 reads channel 1,
    // then channel 5.
    if (n >= 16 && n <= 19) {
        const sfx_record* e = tesk_get_qubi6_channel_sfx(n - 16);
        return sfx_index(e ? e : tesk_get_qubi6_channel_sfx(n - 12));
    }
    if (n >= 20 && n <= 23) {
        const sfx_record* e = tesk_get_qubi6_channel_sfx(n - 20);
        if (!e) e = tesk_get_qubi6_channel_sfx(n - 16);
        // The note of the same channel pair as codes 16-19 (code 21 reads channel 1, then 5), or
        // -1 when neither plays.
        return e ? tesk_get_sfx_playing_note(e) : -1;
    }
    if (n >= 24 && n <= 26) {
        if (!tesk_music_is_playing()) return -1;
        if (n == 26) return tesk_get_qubi6_song_ticks();
        // The mixer advances the song on the audio thread.
        tesk_lock_audio();
        int32_t v = n == 24 ? tesk_state.song_pattern : tesk_state.song_pattern_count;
        tesk_unlock_audio();
        return v;
    }
    if (n >= 46 && n <= 53) {
        // Cache entries 0-3 serve both 46-49 (effect index) and 50-53 (note). An empty entry or a
        // negative value falls back to the live code 30 lower, so 51 falls back to 21.
        const mixer_state_record* c = cached(n <= 49 ? n - 46 : n - 50);
        int32_t v = -1;
        if (c && c->sfx) v = n <= 49 ? sfx_index(c->sfx) : c->note;
        return v >= 0 ? v : audio_stat(n - 30);
    }
    if (n >= 54 && n <= 56) {
        const mixer_state_record* song = cached(4);
        // Entry 4 holds the song. Without it, codes 54-56 fall back to the live codes 24-26.
        if (!song || !song->sfx) return audio_stat(n - 30);
        return n == 54 ? song->pattern : n == 55 ? song->song_pattern_count : song->tick;
    }
    return -1;
}

int32_t count_pixels(int32_t x, int32_t y, int32_t w, int32_t h) {
    tbitmap* target = qstate.draw_target;
    // Negative sizes count nothing. Otherwise the rectangle is cut to the target before its area
    // is taken, and one wholly outside the target gives 0.
    if (!target || w < 0 || h < 0) return 0;
    int32_t sx = 0, sy = 0;
    tesk_clip(target, target, &sx, &sy, &x, &y, &w, &h);
    return w > 0 && h > 0 ? int32_t(int64_t(w) * h) : 0;
}

// ---- extcmd ----

namespace {

// Each of these words goes to the shell's capture hook together with extcmd's two integer
// arguments.
bool is_capture_word(const char* command) {
    for (const char* word : {"label", "screen", "rec", "rec_frames", "video", "audio_end"})
        if (!strcmp(command, word)) return true;
    return false;
}

void request_reset() {
    // No request is accepted while a reset glitch is already counting.
    if (qstate.reset_glitch > 0) return;
    int32_t now = tesk_get_time();
    // With an accepted request at 1000 ms, one at 1400 ms is dropped (400 ≤ 500) and one at 1600
    // ms is accepted.
    if (qstate.reset_request_accepted && int64_t(now) - qstate.last_reset_request_ms <= RESET_DEBOUNCE_MS)
        return;
    qstate.reset_glitch = 1;
    qstate.last_reset_request_ms = now;
    qstate.reset_request_accepted = 1;
}

// The base name of output files: up to the first ".", without the characters that would
// change the path or the format string it is later put into.
void set_output_file_name(const char* name) {
    char* out = qstate.output_file_name;
    size_t n = 0;
    // i counts input characters and n never exceeds it, so out always keeps room for the zero.
    // Skipped characters still use up the limit, and a null name gives an empty name.
    for (size_t i = 0; name && name[i] && name[i] != '.' && i < sizeof qstate.output_file_name - 1; i++) {
        auto c = uint8_t(name[i]);
        // Control characters, DEL, both slashes and the percent sign are left out: "my/game%1.v2"
        // becomes "mygame1".
        if (c < 32 || c == 127 || c == '/' || c == '\\' || c == '%') continue;
        out[n++] = char(c);
    }
    out[n] = 0;
}

void unknown(const char* command) {
    char message[300];
    // snprintf cuts a long command short, so the message always fits its 300 bytes.
    snprintf(message, sizeof message, "unknown extcmd:%s", command);
    show(message, 2000);
}

} // namespace

int q6_extcmd(lua_State* L) {
    if (!lua_isstring(L, 1)) return 0;
    std::string command = lua_tostring(L, 1);
    // An empty command does nothing and shows no message.
    if (command.empty()) return 0;
    int32_t a = int_arg(L, 2), b = int_arg(L, 3);
    // Argument 2 is read both as an integer and, when it has a string form, as text. set_title and
    // set_filename use the text.
    const char* a_text = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    const char* c = command.c_str();

    if (is_capture_word(c)) {
        if (system_link.capture_command) system_link.capture_command(c, a, b);
    } else if (command == "audio_rec") {
        tesk_audio_rec();
    } else if (command == "folder") {
        if (qstate.folder_opens < FOLDER_OPENS_PER_MINUTE && system_link.open_output_folder)
            system_link.open_output_folder();
        // The counter rises on every request, whether or not a folder opened, and it saturates at
        // the limit.
        qstate.folder_opens = std::min(qstate.folder_opens + 1, FOLDER_OPENS_PER_MINUTE);
    } else if (command == "pause") {
        // A non-zero second argument keeps the menu cursor where it was.
        if (system_link.open_pause_menu) system_link.open_pause_menu(0, a != 0);
    } else if (command == "controls") {
        if (system_link.open_pause_menu) system_link.open_pause_menu(1, 0);
    } else if (command == "reset") {
        request_reset();
    } else if ((command == "breadcrumb" || command == "go_back") && get_run_chain_filename()) {
        follow_current_breadcrumb();
        lua_cpu_superyield();
    } else if (command == "shutdown") {
        tesk_quit = 1;
    } else if (command == "set_title" && a_text) {
        tesk_set_window_title(a_text);
    } else if (command == "set_filename") {
        set_output_file_name(a_text);
    } else {
        unknown(c);
    }
    return 0;
}
