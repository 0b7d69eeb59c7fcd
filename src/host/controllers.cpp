// Game controllers: eight slots filled in the order pads connect, each opened as an SDL
// game controller when SDL knows a mapping and as a raw joystick otherwise; a stick axis or
// a button counts only once it has been seen at rest. Also the mapping files.
#include "host.h"
#include "host_window.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t SLOTS = 8;
constexpr int32_t AXES = 32;
// SDL's game-controller buttons a .. touchpad.
constexpr int32_t BUTTONS = 21;
constexpr int16_t AT_REST = 16383;

struct metacon_slot {
    // Stays null when the device was opened as a raw joystick; a used slot holds either this or
    // joystick, as connect_joystick sets.
    SDL_GameController* controller;
    SDL_Joystick* joystick;
    // SDL's instance id of the open device, which removal events carry and joystick_held compares
    // against.
    int32_t instance_id;
    // One flag per axis index, set once that axis has read within AT_REST of zero; cleared only
    // when the slot is reset.
    int32_t axis_valid[AXES];
    // Bit b is set once button b has been seen released; BUTTONS is 21, so bits 0 to 20 fit.
    uint32_t button_valid;
};

metacon_slot metacon[SLOTS];
// These three flags make each warning print once per run: nothing in the code shown ever resets
// them.
int32_t attached_error_shown = 0;
int32_t validated_error_shown = 0;
int32_t button_validated_error_shown = 0;

bool used(const metacon_slot& s) {
    return s.controller || s.joystick;
}

void close_slot(metacon_slot& s) {
    if (s.joystick) SDL_JoystickClose(s.joystick);
    if (s.controller) SDL_GameControllerClose(s.controller);
    // Resetting the whole slot also clears instance_id and the validation flags, so a pad opened
    // here later must prove its axes and buttons again.
    s = {};
}

int32_t device_count() {
    // Returns 0 before SDL's joystick subsystem is up, so the count and the readers below need no
    // separate check for it.
    return SDL_WasInit(SDL_INIT_JOYSTICK) ? SDL_NumJoysticks() : 0;
}

void log_counts(SDL_Joystick* j) {
    tesk_debugf(" Number of Axes: %d\n", SDL_JoystickNumAxes(j));
    tesk_debugf(" Number of Buttons: %d\n", SDL_JoystickNumButtons(j));
    tesk_debugf(" Number of Balls: %d\n", SDL_JoystickNumBalls(j));
}

// The built-in mappings are SDL's own database for this platform.
void add_builtin_mappings() {
    int n = SDL_GameControllerNumMappings();
    int32_t added = 0;
    for (int i = 0; i < n; i++) {
        char* mapping = SDL_GameControllerMappingForIndex(i);
        // Only entries whose text names the Linux platform are added again; the count logged is of
        // those SDL accepted.
        if (mapping && strstr(mapping, "platform:Linux") && SDL_GameControllerAddMapping(mapping) >= 0)
            added++;
        // SDL hands back a copy that the caller must free, even when the entry was skipped.
        SDL_free(mapping);
    }
    tesk_debugf("built-in controller mappings: %d\n", added);
}

int32_t read_mapping_file(const char* path) {
    FILE* f = fopen(path, "rb");
    // Returns 1 only when the file cannot be opened; a file that opens returns 0 however many of
    // its lines SDL rejects.
    if (!f) return 1;
    tesk_debugf("Reading controller mappings: %s\n", path);
    tbuffer stream = {};
    stream.type = TBUFFER_FILE;
    stream.file = f;
    add_controller_mappings(&stream);
    fclose(f);
    return 0;
}

} // namespace

int32_t tesk_joystick_inited = 0;

int32_t add_controller_mappings(tbuffer* stream) {
    int32_t added = 0;
    char line[1023];
    // Each line read must fit the 1023-byte buffer.
    while (tesk_fgets_sensitive(line, sizeof line, stream)) {
        const char* text = tesk_trim(line);
        // Lines that trim to nothing or start with '/' are comments and are passed over.
        if (!text || !text[0] || text[0] == '/') continue;
        int result = SDL_GameControllerAddMapping(text);
        // SDL returns 1 for a new mapping and 0 when it replaced one for the same device, so both
        // count as taken; a negative result is a rejected line.
        if (result == 1) {
            tesk_debugf(" added controller mapping: %s\n", text);
            added++;
        } else if (result == 0) {
            tesk_debugf(" updated controller mapping: %s\n", text);
            added++;
        } else {
            tesk_debugf(" failed to add controller mapping: %s\n", text);
        }
    }
    return added;
}

void add_sdl_controllers() {
    char path[1024];
    // The file beside the program is read first, so a mapping for the same device in the data
    // folder's file replaces it.
    read_mapping_file(tesk_prefix_with_program_path("sdl_controllers.txt", path));
    tesk_prefix_with_appdata_path("sdl_controllers.txt", path);
    // The data folder's file is created only when it could not be opened for reading.
    if (read_mapping_file(path) == 0) return;
    if (FILE* f = fopen(path, "wb")) {
        fputs("// add SDL2 game controller mappings to this file\n", f);
        fclose(f);
    }
}

static bool joystick_held(int32_t n) {
    // A device index is turned into its instance id, since slots store instance ids and not
    // indices.
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(n);
    for (const metacon_slot& s : metacon)
        if (used(s) && s.instance_id == id) return true;
    return false;
}

void connect_joystick(int32_t n) {
    // Device index and slot index are the same here, so devices past the eighth are never opened.
    if (n < 0 || n >= SLOTS) return;
    metacon_slot& s = metacon[n];
    close_slot(s);
    tesk_debugf("connecting joystick %d\n", n);
    // A device SDL knows a mapping for opens as a game controller; only when that is not the case,
    // or opening fails, does it fall back to a raw joystick.
    if (SDL_IsGameController(n) && (s.controller = SDL_GameControllerOpen(n))) {
        const char* name = SDL_GameControllerNameForIndex(n);
        tesk_debugf("Controller %d: %s\n", n, name ? name : "");
        SDL_Joystick* j = SDL_GameControllerGetJoystick(s.controller);
        if (!j) return;
        // The instance id is taken from the underlying joystick, as removal events report it that
        // way.
        s.instance_id = SDL_JoystickInstanceID(j);
        log_counts(j);
        char* mapping = SDL_GameControllerMapping(s.controller);
        tesk_debugf(" Mapping: %s\n", mapping ? mapping : "");
        SDL_free(mapping);
        return;
    }
    s.joystick = SDL_JoystickOpen(n);
    if (!s.joystick) return;
    s.instance_id = SDL_JoystickInstanceID(s.joystick);
    const char* name = SDL_JoystickName(s.joystick);
    tesk_debugf("Unmapped Joystick %d: %s\n", n, name ? name : "");
    log_counts(s.joystick);
}

void repack_metacon() {
    int32_t to = 0;
    for (int32_t from = 0; from < SLOTS; from++) {
        if (!used(metacon[from])) continue;
        if (from != to) {
            // Copying moves the SDL handles to the new slot; clearing the old one keeps a later
            // close_slot from closing them twice. For example, slots 0, 2 and 5 in use end up in
            // 0, 1 and 2.
            metacon[to] = metacon[from];
            metacon[from] = {};
        }
        to++;
    }
    for (; to < SLOTS; to++)
        metacon[to] = {};
}

int tesk_joystick_init() {
    if (tesk_joystick_inited) return 0;
    // Slots are cleared before the SDL check, so a headless run leaves all eight empty.
    for (metacon_slot& s : metacon)
        s = {};
    // Headless runs start no SDL subsystem: there are no pads to read.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        tesk_debug("no game controller support\n");
        // Returning here leaves tesk_joystick_inited at 0, so add and remove events are ignored
        // afterwards.
        return 0;
    }
    add_builtin_mappings();
    add_sdl_controllers();
    tesk_debug(">searching for joysticks\n");
    int32_t n = device_count();
    tesk_debugf("found %d joysticks\n", n);
    // Only the first eight devices get slots, each in the slot of its own index.
    for (int32_t i = 0; i < n && i < SLOTS; i++)
        connect_joystick(i);
    tesk_debug("<ok\n");
    tesk_joystick_inited = 1;
    return 0;
}

int tesk_joystick_exit() {
    if (!tesk_joystick_inited) return 0;
    for (metacon_slot& s : metacon)
        close_slot(s);
    tesk_joystick_inited = 0;
    return 0;
}

int tesk_count_joysticks() {
    return device_count();
}

int32_t tesk_count_joystick_buttons(int32_t n) {
    // A slot holding a game controller has joystick null and reports 0.
    if (n < 0 || n >= SLOTS || !metacon[n].joystick) return 0;
    return SDL_JoystickNumButtons(metacon[n].joystick);
}

void tesk_joystick_added(int32_t device) {
    // SDL also announces the pads that were there at start, which already have slots.
    if (!tesk_joystick_inited || joystick_held(device)) return;
    // The new device is opened into the slot of its own device index, after the used slots were
    // moved to the front.
    repack_metacon();
    if (device < SLOTS) connect_joystick(device);
    // The 0x100 offset makes device 0 give a nonzero value.
    tesk_state.controller_added = device + 0x100;
}

void tesk_joystick_removed(int32_t instance_id) {
    if (!tesk_joystick_inited) return;
    bool found = false;
    // Only the first slot matching the instance id is closed.
    for (int32_t i = 0; i < SLOTS && !found; i++) {
        metacon_slot& s = metacon[i];
        if (!used(s) || s.instance_id != instance_id) continue;
        close_slot(s);
        tesk_state.controller_removed = i + 0x100;
        found = true;
    }
    if (!found) printf("** failed to disconnect\n");
    // Repacking closes the gap: with pads in slots 0, 1 and 2, removing slot 1 moves the pad in
    // slot 2 to slot 1.
    repack_metacon();
}

int tesk_get_joystick_axes(int32_t n, int32_t x_axis, int32_t y_axis, int32_t* x, int32_t* y) {
    // Both outputs are zeroed first, so every early return reports a centred stick.
    if (x) *x = 0;
    if (y) *y = 0;
    if (!tesk_joystick_inited || n < 0 || n >= SLOTS || n >= device_count()) return 0;
    metacon_slot& s = metacon[n];
    auto read = [&s, n](int32_t axis) -> int32_t {
        if (axis < 0 || axis >= AXES) return 0;
        // The mapped path is used only while SDL still reports the controller attached; a detached
        // controller falls through to 0.
        if (s.controller && SDL_GameControllerGetAttached(s.controller))
            return SDL_GameControllerGetAxis(s.controller, SDL_GameControllerAxis(axis));
        if (s.joystick) return SDL_JoystickGetAxis(s.joystick, axis);
        if (s.controller && !attached_error_shown) {
            attached_error_shown = 1;
            tesk_debugf("** could not read joystick %d (not attached)\n", n);
        }
        return 0;
    };
    // An axis counts only once it has been seen near its centre: a stuck stick stays quiet.
    auto validate = [&s, n](int32_t axis, int32_t v, const char* which) -> int32_t {
        // Axes outside 0 to 31 and axes already validated pass through unchanged.
        if (axis < 0 || axis >= AXES || s.axis_valid[axis]) return v;
        // With AT_REST at 16383, an unvalidated axis reading 20000 gives 0 and stays unvalidated;
        // once it reads, say, -100 it is marked, and from then on 20000 passes through.
        if (v < -AT_REST || v > AT_REST) {
            if (!validated_error_shown) {
                validated_error_shown = 1;
                printf("** %s axis %d not validated on joystick %d\n", which, axis, n);
            }
            return 0;
        }
        s.axis_valid[axis] = 1;
        return v;
    };
    int32_t vx = validate(x_axis, read(x_axis), "x");
    int32_t vy = validate(y_axis, read(y_axis), "y");
    if (x) *x = vx;
    if (y) *y = vy;
    return 0;
}

int tesk_get_joystick(int32_t n, int32_t* x, int32_t* y, int32_t* buttons) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (buttons) *buttons = 0;
    if (!tesk_joystick_inited || n < 0 || n >= SLOTS || n >= device_count() || !used(metacon[n])) return 0;
    metacon_slot& s = metacon[n];
    // Axes 0 and 1 serve as the stick, with the same at-rest check as any other axis read.
    tesk_get_joystick_axes(n, 0, 1, x, y);
    bool attached = s.controller && SDL_GameControllerGetAttached(s.controller);
    int32_t mask = 0;
    // For a game controller, b is SDL's game-controller button of that number; for a raw joystick
    // it is the joystick's button b, only up to its own button count.
    for (int32_t b = 0; b < BUTTONS; b++) {
        int down = 0;
        if (attached)
            down = SDL_GameControllerGetButton(s.controller, SDL_GameControllerButton(b));
        else if (s.joystick && b < SDL_JoystickNumButtons(s.joystick))
            down = SDL_JoystickGetButton(s.joystick, b);
        // A button counts only once it has been seen released: a stuck one stays quiet.
        if (!down) {
            s.button_valid |= 1u << b;
        } else if (s.button_valid & (1u << b)) {
            mask |= 1 << b;
        } else if (s.controller && !button_validated_error_shown) {
            button_validated_error_shown = 1;
            tesk_debugf("** button %d not validated on joystick %d\n", b, n);
        }
    }
    if (buttons) *buttons = mask;
    return 0;
}

void debug_metacon_state() {
    printf(":: controllers:");
    for (int32_t i = 0; i < SLOTS; i++)
        if (used(metacon[i])) printf(" %d: %s\n", i, metacon[i].controller ? "controller" : "joystick");
}
