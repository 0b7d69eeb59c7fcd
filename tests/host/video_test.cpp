// The screen: geometry of presentation, the frame-rate meter, tesk_set_screen, and
// presentation into a real window (SDL's dummy driver, or X11 under a virtual display).
#include "host_window.h"
#include "video.h"

#include "x11_readback.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

TEST(VideoGeometry, DestinationRectangle) {
    struct {
        int32_t page_w, page_h, window_w, window_h;
        bool pixel_perfect, keep_aspect;
        video_rect expected;
    } cases[] = {
        {128, 128, 1920, 1080, true, true, {448, 28, 1024, 1024}},
        {128, 128, 1920, 1080, false, true, {420, 0, 1080, 1080}},
        {128, 128, 1920, 1080, false, false, {0, 0, 1920, 1080}},
        {256, 64, 1920, 1080, false, true, {0, 300, 1920, 480}},
        {256, 64, 1920, 1080, true, true, {64, 316, 1792, 448}},
        {128, 128, 100, 80, true, true, {-14, -24, 128, 128}}, // smaller window: scale 1, centred
        {128, 128, 0, 1080, true, true, {0, 0, 0, 0}},
        {0, 128, 1920, 1080, false, true, {0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        video_rect r =
            dest_rect_for(c.page_w, c.page_h, c.window_w, c.window_h, c.pixel_perfect, c.keep_aspect);
        EXPECT_EQ(r.x, c.expected.x) << c.page_w << "x" << c.page_h << " in " << c.window_w << "x"
                                     << c.window_h;
        EXPECT_EQ(r.y, c.expected.y) << c.page_w << "x" << c.page_h << " in " << c.window_w << "x"
                                     << c.window_h;
        EXPECT_EQ(r.w, c.expected.w) << c.page_w << "x" << c.page_h << " in " << c.window_w << "x"
                                     << c.window_h;
        EXPECT_EQ(r.h, c.expected.h) << c.page_w << "x" << c.page_h << " in " << c.window_w << "x"
                                     << c.window_h;
    }
}

TEST(VideoGeometry, PixelPerfectRule) {
    struct {
        int32_t setting, page_w, page_h, window_w, window_h;
        bool windowed;
        int32_t expected;
    } cases[] = {
        {-1, 128, 128, 1920, 1080, false, 1}, // 8 x 128 = 1024 fills 95% of the height
        {-1, 144, 136, 1920, 1080, false, 0}, // 7 x 136 = 952 fills 88%
        {-1, 720, 400, 1440, 800, false, 0},  // wide pages are never pixel perfect
        {1, 720, 400, 1000, 1000, false, 1},  // unless the setting says so
        {0, 128, 128, 1024, 1024, false, 0},  {-1, 384, 216, 1000, 800, true, 1}, // windowed and large enough
        {-1, 384, 216, 300, 800, true, 0},    // windowed but too narrow, width limits
        {-1, 160, 100, 1920, 1080, false, 1}, // wider shape: 12 x 160 = 1920
        {-1, 128, 128, 0, 0, true, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(pixel_perfect_for(c.setting, c.page_w, c.page_h, c.window_w, c.window_h, c.windowed),
                  c.expected)
            << c.page_w << "x" << c.page_h << " in " << c.window_w << "x" << c.window_h;
}

TEST(VideoGeometry, FrameRateMeter) {
    struct {
        int32_t ms, fps;
    } cases[] = {{0, 1000}, {-5, 1000}, {16, 62}, {33, 30}, {1000, 1}, {5000, 1}};
    for (auto& c : cases)
        EXPECT_EQ(fps_for_frame_ms(c.ms), c.fps) << c.ms;
    tesk_register_frame_start_for_fps();
    int32_t rate = tesk_register_frame_end_for_fps();
    EXPECT_EQ(rate & 0xFFFF, 0);
    EXPECT_EQ(tesk_get_fps(), rate >> 16);
    EXPECT_GE(tesk_get_fps(), 1);
}

// Saves and restores the settings and framework state the screen tests change.
class ScreenTest : public ::testing::Test {
  protected:
    tconfig_record saved_config;
    uint32_t saved_size_set;
    void SetUp() override {
        saved_config = tconfig;
        saved_size_set = tesk_state.window_size_set;
        tesk_config_default();
        tesk_state.window_size_set = 0;
        tesk_screen_mode = 1;
    }
    void TearDown() override {
        tesk_video_exit();
        tconfig = saved_config;
        tesk_state.window_size_set = saved_size_set;
        desktop_w = desktop_h = 0;
    }
};

TEST_F(ScreenTest, HeadlessScreenSizesAndModes) {
    tconfig.headless = 1;
    tesk_video_init();
    desktop_w = desktop_h = 0;
    ASSERT_EQ(tesk_set_screen(0, 0, 8, 0x100), 0);
    ASSERT_NE(tesk_back_page, nullptr);
    EXPECT_EQ(tesk_back_page->w, 384);
    EXPECT_EQ(tesk_back_page->h, 216);
    EXPECT_EQ(tesk_screen->w, 384);
    EXPECT_EQ(tesk_screen->h, 216);
    EXPECT_EQ(tesk_screen->x1, 384);

    desktop_w = 1920, desktop_h = 1080;
    tbitmap* old = tesk_back_page;
    tesk_set_screen(0, 0, 32, 0x100);
    EXPECT_EQ(tesk_back_page->w, 1920);
    EXPECT_EQ(tesk_back_page->bpp, 32);
    EXPECT_NE(tesk_back_page, old);

    tesk_set_window_size(10, 10);
    tesk_set_screen(128, 128, 8, 0x100);
    EXPECT_EQ(tconfig.window_width, 640);
    EXPECT_EQ(tconfig.window_height, 540);
    EXPECT_EQ(tesk_screen->w, 640);
    EXPECT_EQ(tesk_back_page->w, 128);
    old = tesk_back_page;
    tesk_set_screen(128, 128, 8, 0x100);
    EXPECT_EQ(tesk_back_page, old); // same size and depth: kept

    // Screen mode: 0x100 follows the windowed setting, 4 and 8 choose.
    tesk_screen_mode = 1;
    tesk_set_screen(128, 128, 8, 0x100);
    EXPECT_EQ(tesk_get_windowed(), 0);
    tconfig.windowed = 1;
    tesk_set_screen(128, 128, 8, 0x100);
    EXPECT_EQ(tesk_get_windowed(), 1);
    tesk_set_screen(128, 128, 8, 8);
    EXPECT_EQ(tesk_get_windowed(), 0);
    tesk_set_screen(128, 128, 8, 4);
    EXPECT_EQ(tesk_get_windowed(), 1);
    tesk_toggle_fullscreen(); // nothing headless
    EXPECT_EQ(tesk_get_windowed(), 1);
}

TEST_F(ScreenTest, PaletteStartsAsGreyRamp) {
    tconfig.headless = 1;
    tesk_video_init();
    ASSERT_NE(tesk_palette, nullptr);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(tesk_palette->rgb[i * 3 + 1], i);
    tpalette p{};
    p.rgb[3] = 9;
    tesk_set_palette(&p);
    EXPECT_EQ(tesk_palette->rgb[3], 9);
    EXPECT_EQ(tesk_palette->rgb[4], 0);
    tesk_set_palette(tesk_palette);
    for (uint8_t c : tesk_black_palette->rgb)
        ASSERT_EQ(c, 0);
}

// A 16 x 16 8-bit back page whose pixel (x, y) is index x + 16 y.
void fill_ramp_page() {
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            tesk_back_page->rows[y][x] = (uint8_t)(x + 16 * y);
}

uint32_t grey(int i) {
    return 0xFF000000u | (uint32_t)i * 0x010101u;
}

// A window through SDL's dummy driver: made once and fullscreen on the dummy desktop.
class WindowTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
        tesk_video_init();
    }
    void TearDown() override {
        ScreenTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// Checks the 16 x 16 ramp drawn at a whole scale at (x0, y0) in 32-bit ARGB pixels.
void expect_ramp(const uint32_t* pixels, int pitch_pixels, int x0, int y0, int scale) {
    for (int i = 0; i < 256; i++) {
        int x = x0 + (i % 16) * scale + scale / 2, y = y0 + (i / 16) * scale + scale / 2;
        ASSERT_EQ(pixels[y * pitch_pixels + x] | 0xFF000000u, grey(i))
            << "index " << i << " at " << x << "," << y;
    }
    // The page's own corners, and black beside it.
    EXPECT_EQ(pixels[y0 * pitch_pixels + x0] | 0xFF000000u, grey(0));
    int last = (y0 + 16 * scale - 1) * pitch_pixels + x0 + 16 * scale - 1;
    EXPECT_EQ(pixels[last] | 0xFF000000u, grey(255));
    if (x0 > 0) {
        EXPECT_EQ(pixels[y0 * pitch_pixels + x0 - 1] & 0xFFFFFF, 0u);
    }
}

TEST_F(WindowTest, RendererPresentsTheGreyRampPixelPerfect) {
    ASSERT_GT(desktop_w, 0);
    ASSERT_EQ(tesk_set_screen(16, 16, 8, 0x100), 0);
    ASSERT_NE(sdl_window, nullptr);
    if (!sdl_renderer) GTEST_SKIP() << "no renderer on this driver";
    EXPECT_EQ(tesk_get_windowed(), 0); // outside X11 always fullscreen
    fill_ramp_page();
    ASSERT_EQ(tesk_get_pixel_perfect(), 1);
    ASSERT_EQ(tesk_get_preblit_scale(), 1);
    int w, h;
    SDL_GetWindowSize(sdl_window, &w, &h);
    video_rect r = dest_rect_for(16, 16, w, h, true, true);
    tesk_blit_back_page();
    // Read back what the renderer drew (its back buffer still holds the frame).
    std::vector<uint32_t> pixels((size_t)w * h);
    ASSERT_EQ(SDL_RenderReadPixels(sdl_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4), 0)
        << SDL_GetError();
    expect_ramp(pixels.data(), w, r.x, r.y, r.w / 16);

    // A presentation with an offset shows nothing new; the window is made only once.
    SDL_Window* window = sdl_window;
    EXPECT_EQ(tesk_blit_to_video_plat(tesk_back_page, tesk_screen, 1, 0, 0, 0, 16, 16, 0), 0);
    tesk_toggle_fullscreen();
    EXPECT_EQ(sdl_window, window);
    EXPECT_EQ(tesk_get_windowed(), 0);
}

// Not pixel-perfect: the page goes enlarged by the pre-blit factor and is filtered into the
// window with its shape kept.
TEST_F(WindowTest, RendererFiltersAnEnlargedPageIntoTheWindow) {
    tconfig.pixel_perfect = 0;
    tesk_set_window_size(400, 300);
    ASSERT_EQ(tesk_set_screen(16, 16, 8, 0x100), 0);
    if (!sdl_renderer) GTEST_SKIP() << "no renderer on this driver";
    fill_ramp_page();
    ASSERT_EQ(tesk_get_preblit_scale(), 3);
    tesk_blit_back_page();
    ASSERT_NE(fattened_back_page, nullptr);
    EXPECT_EQ(fattened_back_page->w, 48);
    int w, h;
    SDL_GetWindowSize(sdl_window, &w, &h);
    video_rect r = dest_rect_for(16, 16, w, h, false, true);
    std::vector<uint32_t> pixels((size_t)w * h);
    ASSERT_EQ(SDL_RenderReadPixels(sdl_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4), 0);
    int cell = r.w / 16;
    for (int i = 0; i < 256; i += 17) {
        int x = r.x + (i % 16) * cell + cell / 2, y = r.y + (i / 16) * cell + cell / 2;
        int green = (pixels[(size_t)y * w + x] >> 8) & 0xFF;
        EXPECT_NEAR(green, i, 2) << "index " << i;
    }
    if (r.x > 0) {
        EXPECT_EQ(pixels[(size_t)(r.y + r.h / 2) * w + r.x / 2] & 0xFFFFFF, 0u);
    }
}

TEST_F(WindowTest, SoftwarePathScalesIntoTheWindowSurface) {
    tconfig.software_blit = 1;
    ASSERT_EQ(tesk_set_screen(16, 16, 8, 0x100), 0);
    ASSERT_NE(sdl_window, nullptr);
    EXPECT_EQ(sdl_renderer, nullptr);
    fill_ramp_page();
    ASSERT_EQ(tesk_blit_back_page(), 0);
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    video_rect r = dest_rect_for(16, 16, surface->w, surface->h, true, true);
    expect_ramp(static_cast<uint32_t*>(surface->pixels), surface->pitch / 4, r.x, r.y, r.w / 16);

    // Palette changes show at the next presentation.
    tesk_palette->rgb[0] = 0xAB;
    tesk_blit_back_page();
    EXPECT_EQ(static_cast<uint32_t*>(surface->pixels)[r.y * (surface->pitch / 4) + r.x] & 0xFFFFFF,
              0xAB0000u);
}

TEST_F(WindowTest, AnUnchangedPictureIsNotPresentedAgain) {
    tconfig.software_blit = 1;
    ASSERT_EQ(tesk_set_screen(16, 16, 8, 0x100), 0);
    fill_ramp_page();
    tesk_blit_back_page();
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
    ASSERT_NE(surface, nullptr);
    video_rect r = dest_rect_for(16, 16, surface->w, surface->h, true, true);
    uint32_t& corner = static_cast<uint32_t*>(surface->pixels)[r.y * (surface->pitch / 4) + r.x];
    const uint32_t mark = 0xFF123456u;
    struct {
        const char* change;
        std::function<void()> make;
        bool presented;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a pixel", [] { tesk_back_page->rows[15][15] = 1; }, true},
        {"the palette", [] { tesk_palette->rgb[0] = 0x40; }, true},
        {"nothing again", [] {}, false},
        {"a window event asked for it", [] { host_want_present(); }, true},
        {"the frame-rate meter shows", [] { tconfig.show_fps = 1; }, true},
    };
    for (const auto& c : cases) {
        corner = mark;
        c.make();
        tesk_blit_back_page();
        EXPECT_EQ(corner != mark, c.presented) << c.change;
    }
}

// With show_fps the frame rate shows in the window's corner: "%03d fps" in the bold font on
// the renderer path, "%03d" outlined on the page itself on the software path.
TEST_F(WindowTest, FrameRateTextOnBothPaths) {
    tesk_text_init();
    tconfig.show_fps = 1;
    smoothed_fps = 60 << 16;
    ASSERT_EQ(tesk_set_screen(16, 16, 8, 0x100), 0);
    if (sdl_renderer) {
        fill_ramp_page();
        tesk_blit_back_page();
        int w, h;
        SDL_GetWindowSize(sdl_window, &w, &h);
        std::vector<uint32_t> pixels((size_t)w * h);
        ASSERT_EQ(SDL_RenderReadPixels(sdl_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4),
                  0);
        // "0" of the bold face at (1, 1): its top row is ###### over columns 1-6, outlined.
        auto at = [&](int x, int y) { return pixels[(size_t)y * w + x] & 0xFFFFFF; };
        EXPECT_EQ(at(0, 1), 0u);
        EXPECT_EQ(at(1, 1), 0xFFFFFFu);
        EXPECT_EQ(at(6, 1), 0xFFFFFFu);
        EXPECT_EQ(at(7, 1), 0u);
        // "f" of "fps" starts at 1 + 4 x 7 = 29: a full top row.
        EXPECT_EQ(at(29, 1), 0xFFFFFFu);
        EXPECT_EQ(at(127, 7), 0u);
    }
    tesk_video_exit();
    tesk_video_init();

    tconfig.software_blit = 1;
    ASSERT_EQ(tesk_set_screen(16, 16, 8, 0x100), 0);
    fill_ramp_page();
    tesk_blit_back_page();
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
    ASSERT_NE(surface, nullptr);
    video_rect r = dest_rect_for(16, 16, surface->w, surface->h, true, true);
    int scale = r.w / 16, pitch = surface->pitch / 4;
    auto page_pixel = [&](int x, int y) {
        return static_cast<uint32_t*>(
                   surface->pixels)[(r.y + y * scale + scale / 2) * pitch + r.x + x * scale + scale / 2] &
               0xFFFFFF;
    };
    EXPECT_EQ(page_pixel(1, 1), 0xFFFFFFu);               // the first 0's top row, white
    EXPECT_EQ(page_pixel(0, 1), 0u);                      // its outline
    EXPECT_EQ(page_pixel(15, 15), 0xFFFFFFu & grey(255)); // the page beyond the text
    tesk_text_exit();
}

// Under X11 (a virtual display in CI) the window is real: present, then read the window's
// pixels back from the X server and check the page's place and scale.
TEST_F(WindowTest, X11WindowShowsThePageAtAWholeScale) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) GTEST_SKIP() << "needs the x11 video driver";
    // The X11 start-up forces the window-surface path at whole scales.
    tconfig.software_blit = 1;
    tconfig.pixel_perfect = 1;
    tconfig.windowed = 1;
    tesk_set_window_size(400, 300);
    ASSERT_EQ(tesk_set_screen(16, 16, 8, 0x100), 0);
    ASSERT_NE(sdl_window, nullptr);
    EXPECT_EQ(tesk_get_windowed(), 1);
    fill_ramp_page();
    // The page lands 18 times enlarged and centred: (56, 6, 288, 288) in a 400 x 300 window.
    video_rect r = dest_rect_for(16, 16, 400, 300, true, true);
    ASSERT_EQ(r.x, 56);
    ASSERT_EQ(r.y, 6);
    ASSERT_EQ(r.w, 288);
    std::vector<uint32_t> pixels;
    bool shown = false;
    // The window is mapped asynchronously; present until the server shows the page.
    for (int attempt = 0; attempt < 150 && !shown; attempt++) {
        SDL_PumpEvents();
        tesk_blit_back_page();
        shown = x11_read_window(sdl_window, 400, 300, pixels) &&
                pixels[(size_t)(r.y + 16 * 18 - 1) * 400 + r.x + 16 * 18 - 1] == 0xFFFFFF;
        if (!shown) SDL_Delay(20);
    }
    ASSERT_TRUE(shown) << "the window never showed the page";
    expect_ramp(pixels.data(), 400, r.x, r.y, 18);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[299 * 400 + 399], 0u);
}

} // namespace
