// The key-code viewer that "-scancodes" starts instead of the application: it lists the
// platform's key names and shows which keys are down, so users can write map_scancodes.
#include "tesk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Help box printed under the key list, one string per line, by print_key_names.
static const char* const viewer_help[] = {
    "  .============================================================================,",
    "  |                                                                            |",
    "  |  To map key A to B (when A is pressed, it shows up as if B were pressed),  |",
    "  |  press A to get the scancode, and look up B in the list. Then, add it to   |",
    "  |  map_scancodes in config.txt. For example, to map backspace (42) as        |",
    "  |  escape (41), and also right shift(229) as right cursor key (79):          |",
    "  |                                                                            |",
    "  |  map_scancodes 42=41,229=79                                                |",
    "  |                                                                            |",
    "  |  Note: this does not apply to textinput events mapped via kbd layout.      |",
    "  |                                                                            |",
    "  `============================================================================'",
};

// Lists codes 0 to 255 only, even though the viewer tracks 512. Each named key prints as its name
// right-aligned in 20 columns, a colon, and the code in three digits, so code 7 shows as 007.
static void print_key_names() {
    int printed = 0;
    for (int32_t code = 0; code < 256; code++) {
        const char* name = tesk_get_key_name(code);
        // The host answers "?" for a key the platform does not name.
        if (!name || !name[0] || strcmp(name, "?") == 0) continue;
        printf("%20s:%03d   ", name, code);
        // Only printed entries are counted, so each row holds four named keys, however many
        // unnamed codes lie between them.
        if (++printed % 4 == 0) printf("\n");
    }
    // Ends a last row that has fewer than four entries, then leaves a blank line before the help
    // box.
    printf("\n\n");
    for (const char* line : viewer_help)
        printf("%s\n", line);
    printf("\n");
    fflush(stdout);
}

// Draws 16 rows of 32 cells, one for each code 0 to 511, where code = 32 * row + column. For
// example, row 2 column 5 is code 69, with its square at x 140 to 160 and y 96 to 116. With a
// 24-pixel pitch, the last column ends at x 784 and the last row at y 428, inside the 800 by 480
// screen.
void draw_scancode_viewer(tbitmap* page) {
    tesk_rectfill(page, 0, 0, 799, 479, 0x111122);
    tesk_draw_text(page, ":: scancode viewer    // alt+f4 / ctrl-q to quit", tesk_font1, 20, 20);
    for (int32_t row = 0; row < 16; row++)
        for (int32_t column = 0; column < 32; column++) {
            int32_t code = 32 * row + column, x = 24 * column, y = 24 * row;
            bool down = teskkey[code] != 0;
            // A held key is a white square with a black label; every other key is grey with a
            // light grey label.
            tesk_rectfill(page, 20 + x, 48 + y, 40 + x, 68 + y, down ? 0xFFFFFF : 0x555052);
            char label[8];
            snprintf(label, sizeof label, "%03d", code);
            tesk_draw_text_ex(page, label, tesk_font1, 22 + x, 56 + y, TEXT_ONE_COLOUR,
                              down ? 0x000000 : 0xAAAAAA);
        }
}

void do_scancode_tester() {
    tesk_init();
    // The 800 by 480 size matches the grid drawn by draw_scancode_viewer.
    tesk_set_screen(800, 480, 32, 4);
    tesk_state.scancode_viewer = 1;
    // Keys read raw, so the viewer shows what the keyboard really sends.
    memset(tconfig.map_scancodes, 0, sizeof tconfig.map_scancodes);
    memset(tconfig.unmap_scancodes, 0, sizeof tconfig.unmap_scancodes);
    print_key_names();
    // A code prints only on a frame where it is down in teskkey but not in last_teskkey, so
    // holding a key prints it once.
    while (!tesk_quit) {
        draw_scancode_viewer(tesk_back_page);
        for (int32_t code = 0; code < 512; code++)
            if (teskkey[code] && !last_teskkey[code])
                printf("pressed scancode:%4d    name:%16s\n", code, tesk_get_key_name(code));
        fflush(stdout);
        tesk_handle_messages();
        tesk_blit_back_page();
    }
    // Ends the process, so the caller never resumes after the viewer.
    exit(0);
}
