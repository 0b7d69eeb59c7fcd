// Host start-up and shutdown of SDL, the platform log, the clocks (milliseconds, calendar,
// CPU stopwatch), the fatal-error exit and the float maths the program exports.
#include "host_window.h"

#include <SDL.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Starts and stops SDL, logs SDL's drivers, renderers and displays, and provides the program's
// clocks and fatal exit. tesk_system_init chooses which SDL subsystems to start from the headless
// and framebuffer settings, and on the X11 driver it forces software blitting at whole-number
// scales. The logging helpers write into the open log file through log_raw. The stopwatch
// functions share the start time in tesk_timer_t0, so tesk_timer_start must run before
// tesk_timer_end or tesk_timer_elapsed_ns. Calendar reads take the time through the host seam when
// it provides one. The exported logf and powf round-trip through double precision.
int32_t tesk_system_active = 1;
// Recorded by tesk_timer_start and read by both stopwatch readers.
timespec tesk_timer_t0;

constexpr uint32_t ALL_SUBSYSTEMS = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK |
                                    SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS |
                                    SDL_INIT_SENSOR;
// Stops the build if the combined SDL flags ever produce a different mask.
static_assert(ALL_SUBSYSTEMS == 0xF231);

int tesk_system_init() {
    uint32_t mask = ALL_SUBSYSTEMS;
    // Headless starts no SDL subsystem at all, so calls that need video or events must be avoided
    // or guarded in that mode.
    if (tconfig.headless) {
        tesk_debug(" running in headless mode\n");
        mask = 0;
    }
    if (tconfig.framebuffer) {
        tesk_debug(" running in framebuffer mode\n");
        if (mask) mask &= ~(uint32_t)SDL_INIT_VIDEO;
    }
    // Hints are set before SDL_Init so the subsystems being started can see them.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (tconfig.read_controllers_in_background) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(mask) < 0) tesk_fatal_error("Unable to initialize SDL");

    SDL_version linked;
    SDL_GetVersion(&linked);
    tesk_debugf("Compiled against SDL version: %d.%d.%d\n", SDL_MAJOR_VERSION, SDL_MINOR_VERSION,
                SDL_PATCHLEVEL);
    tesk_debugf("Linked against SDL version:   %d.%d.%d\n", linked.major, linked.minor, linked.patch);
    // Headless returns before asking for the video driver or setting GL attributes.
    if (tconfig.headless) return 0;

    const char* driver = SDL_GetCurrentVideoDriver();
    if (tconfig.log_system_info)
        log_system_info();
    else
        tesk_debugf("Current video driver: %s\n", driver ? driver : "(null)");

    // Asks for an OpenGL ES 2.0 context. The attributes must be set before any GL window or
    // context is created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);

    // X11 presents reliably only through the window surface at whole-number scales.
    if (driver && strcmp(driver, "x11") == 0) {
        // These settings overwrite whatever the configuration held, so on X11 the renderer path
        // and the non-whole scales are never used.
        tconfig.software_blit = 1;
        tconfig.pixel_perfect = 1;
    }
    return 0;
}

int tesk_system_exit() {
    // Only the video subsystem is shut down here.
    SDL_VideoQuit();
    return 0;
}

// ---- system information ----

static const char* pixel_format_name(uint32_t format) {
    struct named {
        uint32_t format;
        const char* name;
    };
    static const named names[] = {
        {SDL_PIXELFORMAT_INDEX1LSB, "Index1LSB"}, {SDL_PIXELFORMAT_INDEX1MSB, "Index1MSB"},
        {SDL_PIXELFORMAT_INDEX4LSB, "Index4LSB"}, {SDL_PIXELFORMAT_INDEX4MSB, "Index4MSB"},
        {SDL_PIXELFORMAT_INDEX8, "Index8"},       {SDL_PIXELFORMAT_RGB332, "RGB332"},
        {SDL_PIXELFORMAT_RGB444, "RGB444"},       {SDL_PIXELFORMAT_RGB555, "RGB555"},
        {SDL_PIXELFORMAT_RGB565, "RGB565"},       {SDL_PIXELFORMAT_ARGB4444, "ARGB4444"},
        {SDL_PIXELFORMAT_ARGB1555, "ARGB1555"},   {SDL_PIXELFORMAT_BGR555, "BGR555"},
        {SDL_PIXELFORMAT_BGR565, "BGR565"},       {SDL_PIXELFORMAT_ABGR4444, "ABGR4444"},
        {SDL_PIXELFORMAT_ABGR1555, "ABGR1555"},   {SDL_PIXELFORMAT_RGB888, "RGB888"},
        {SDL_PIXELFORMAT_ARGB8888, "ARGB8888"},   {SDL_PIXELFORMAT_ARGB2101010, "ARGB2101010"},
        {SDL_PIXELFORMAT_RGBA8888, "RGBA8888"},   {SDL_PIXELFORMAT_BGR888, "BGR888"},
        {SDL_PIXELFORMAT_ABGR8888, "ABGR8888"},   {SDL_PIXELFORMAT_BGRA8888, "BGRA8888"},
        {SDL_PIXELFORMAT_RGB24, "RGB24"},         {SDL_PIXELFORMAT_BGR24, "BGR24"},
        {SDL_PIXELFORMAT_YV12, "YV12"},           {SDL_PIXELFORMAT_YUY2, "YUY2"},
        {SDL_PIXELFORMAT_YVYU, "YVYU"},           {SDL_PIXELFORMAT_IYUV, "IYUV"},
        {SDL_PIXELFORMAT_UYVY, "UYVY"},           {SDL_PIXELFORMAT_UNKNOWN, "Unknwon"},
    };
    // A linear lookup; formats not in the table return null, and log_pixel_format then prints them
    // as hexadecimal.
    for (const named& n : names)
        if (n.format == format) return n.name;
    return nullptr;
}

// The printers below write straight into the log file, and nothing while it is closed.
static void log_raw(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void log_raw(const char* format, ...) {
    FILE* f = tesk_state.log_file;
    if (!f) return;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    // Each call flushes, so every written line is in the file even if the program stops right
    // after.
    fflush(f);
}

static void log_pixel_format(uint32_t format) {
    const char* name = pixel_format_name(format);
    if (name)
        log_raw("%s", name);
    else
        log_raw("0x%8.8x", format);
}

void SDLTest_PrintRenderer(const SDL_RendererInfo* info) {
    SDL_RendererInfo main_info;
    // A null info means the main window's renderer. Without one, as on the software path, nothing
    // is logged.
    if (!info) {
        SDL_Window* window = host_main_window();
        SDL_Renderer* renderer = window ? SDL_GetRenderer(window) : nullptr;
        if (!renderer || SDL_GetRendererInfo(renderer, &main_info) != 0) return;
        info = &main_info;
    }
    if (!tesk_state.log_file) return;
    log_raw("  renderer %s:\n", info->name ? info->name : "(null)");
    log_raw("   flags: 0x%8.8X", info->flags);
    log_raw(" (");
    uint32_t flags = info->flags;
    bool first = true;
    // Walks each of the 32 bits and stops when the shift moves the bit out. Only set bits are
    // named, separated by bars.
    for (uint32_t bit = 1; bit; bit <<= 1) {
        if (!(flags & bit)) continue;
        if (!first) log_raw(" | ");
        first = false;
        if (bit == SDL_RENDERER_ACCELERATED)
            log_raw("Accelerated");
        else if (bit == SDL_RENDERER_PRESENTVSYNC)
            log_raw("PresentVSync");
        else
            log_raw("0x%8.8x", bit);
    }
    log_raw(")\n");
    log_raw("   texture formats (%d): ", (int)info->num_texture_formats);
    // At most 16 formats are printed, the size of the formats array in SDL_RendererInfo.
    for (uint32_t i = 0; i < info->num_texture_formats && i < 16; i++) {
        if (i > 0) log_raw(", ");
        log_pixel_format(info->texture_formats[i]);
    }
    log_raw("\n");
    if (info->max_texture_width || info->max_texture_height)
        log_raw("   max texture size: %dx%d\n", info->max_texture_width, info->max_texture_height);
}

// Lists the video drivers, the render drivers and the current renderer, then every display with
// its modes. It returns early when no display is found.
void log_system_info() {
    int n = SDL_GetNumVideoDrivers();
    if (n > 0) {
        tesk_debug("Built-in video drivers:");
        for (int i = 0; i < n; i++) {
            const char* name = SDL_GetVideoDriver(i);
            tesk_debugf(" %d %s", i, name ? name : "(null)");
        }
        tesk_debug("\n");
    } else {
        tesk_debug("No built-in video drivers\n");
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    tesk_debugf("Current video driver: %s\n", driver ? driver : "(null)");

    n = SDL_GetNumRenderDrivers();
    if (n > 0) {
        tesk_debug("Built-in render drivers:\n");
        for (int i = 0; i < n; i++) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0) SDLTest_PrintRenderer(&info);
        }
    } else {
        tesk_debug("No built-in render drivers\n");
    }
    SDLTest_PrintRenderer(nullptr);

    int displays = SDL_GetNumVideoDisplays();
    if (displays <= 0) {
        tesk_debug("No displays found\n");
        return;
    }
    tesk_debug("Displays:\n");
    for (int d = 0; d < displays; d++) {
        const char* name = SDL_GetDisplayName(d);
        tesk_debugf("[%s]\n ", name ? name : "(null)");
        int modes = SDL_GetNumDisplayModes(d);
        for (int m = 0; m < modes; m++) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(d, m, &mode) != 0) continue;
            tesk_debugf("  display_mode %d: %d x %d (%d) ", m, mode.w, mode.h, mode.refresh_rate);
            log_pixel_format(mode.format);
            tesk_debug("\n");
        }
    }
}

// Prints to standard output and clears the error, so the same message is not reported twice.
void checkSDLError() {
    const char* error = SDL_GetError();
    if (error && *error) {
        printf("SDL Error: %s\n", error);
        fflush(stdout);
        SDL_ClearError();
    }
}

// ---- time ----

// Through the seam, so that tests can drive every clock reader on a fake clock.
int32_t tesk_get_time() {
    // Falls back to SDL's millisecond count when the seam provides no clock.
    return host.ticks ? host.ticks() : (int32_t)SDL_GetTicks();
}

// Returns the number of fields read: 6 on success, and EOF on an empty text when the time could
// not be split. The fields are zeroed first, so a failed conversion leaves zeros.
int tesk_get_datetime(tdatetime* out, int local) {
    time_t now = host.wall_time ? host.wall_time() : time(nullptr);
    tm parts;
    bool ok = local ? localtime_r(&now, &parts) != nullptr : gmtime_r(&now, &parts) != nullptr;
    char text[64] = "";
    if (ok) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    out->year = out->month = out->day = out->hour = out->minute = out->second = 0;
    return sscanf(text, "%d-%d-%d %d:%d:%d", &out->year, &out->month, &out->day, &out->hour, &out->minute,
                  &out->second);
}

int32_t tesk_get_date(int32_t* year, int32_t* month, int32_t* day) {
    time_t now = time(nullptr);
    tm parts;
    if (!localtime_r(&now, &parts)) {
        tesk_debug("warning: tesk_get_date failed\n");
        return 0;
    }
    if (year) *year = parts.tm_year + 1900;
    if (month) *month = parts.tm_mon + 1;
    if (day) *day = parts.tm_mday;
    // Packs the local date as year times 10000 plus month times 100 plus day, so month 3, day 5
    // contribute 305. Returns 0 when the conversion fails.
    return (parts.tm_year + 1900) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
}

// The text buffer must hold at least 32 bytes. It is left empty when the time cannot be converted.
void tesk_print_date(time_t when, char* text) {
    tm parts;
    text[0] = 0;
    if (localtime_r(&when, &parts)) strftime(text, 32, "%Y-%m-%d %H:%M:%S", &parts);
}

void tesk_delay(int32_t ms) {
    // A negative delay becomes no delay.
    SDL_Delay(ms > 0 ? (uint32_t)ms : 0);
}

void tesk_timer_start() {
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &tesk_timer_t0);
}

int32_t tesk_timer_end() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // The span is computed modulo 2 to the 32nd, so only spans under about 2.1 seconds come back
    // as a positive count.
    uint32_t seconds = (uint32_t)(now.tv_sec - tesk_timer_t0.tv_sec);
    uint32_t nanos = (uint32_t)(now.tv_nsec - tesk_timer_t0.tv_nsec);
    return (int32_t)(seconds * 1000000000u + nanos);
}

// The frame statistics keep the full width, so a slow stage does not read as negative.
int64_t tesk_timer_elapsed_ns() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // The signed nanosecond difference can be negative and is simply added to the seconds term,
    // which handles the borrow.
    return (int64_t)(now.tv_sec - tesk_timer_t0.tv_sec) * 1000000000 + (now.tv_nsec - tesk_timer_t0.tv_nsec);
}

int tesk_is_app_active() {
    // Returns 1 whenever framebuffer mode is on or tesk_system_active is set; only otherwise does
    // keyboard focus decide.
    if (tconfig.framebuffer || tesk_system_active) return 1;
    // SDL only reports focus on windows of this program: the main window or the
    // secondary display's.
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetKeyboardFocus() ? 1 : 0;
}

// ---- the end ----

void tesk_fatal_error(const char* message) {
    // The pending SDL error is printed before the message. The message then goes to standard
    // output and the log before tesk_exit shuts things down.
    checkSDLError();
    printf("\n\n** FATAL ERROR: %s\n\n", message);
    fflush(stdout);
    tesk_debugf("\n\n** FATAL ERROR: %s\n\n", message);
    tesk_exit();
    // A failure must not look like success to whoever started the program.
    exit(1);
}

// ---- exported float maths ----

extern "C" {
// Each function works in double precision and narrows the result to float; C linkage makes them
// the symbols that callers of logf and powf resolve to.
float logf(float x) noexcept {
    return (float)log((double)x);
}
float powf(float x, float y) noexcept {
    return (float)pow((double)x, (double)y);
}
}
