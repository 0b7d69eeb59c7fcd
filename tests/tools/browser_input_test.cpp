// The cartridge browser's behaviour: the cartridge menu and its actions, the search text
// and letter wheel, keys and buttons moving through the lists, and installing the demo
// and preloaded cartridges from the data file.
#include "browser_fixture.h"
#include "pod_items.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Indices into player 0's arrays in qstate.button_state, used by press() as given.
enum : int32_t { LEFT = 0, RIGHT = 1, UP = 2, DOWN = 3, O = 4, X = 5, PAUSE = 6 };

// Player 0's button as newly pressed for one call of the browser's controls.
void press(int32_t button, void (*controls)() = trovia_controls) {
    // Down now and up on the previous frame make this count as a new press rather than a held
    // button; down is cleared after the call so the next press starts from released.
    qstate.button_state.down[0][button] = 1;
    qstate.button_state.previous[0][button] = 0;
    controls();
    qstate.button_state.down[0][button] = 0;
}

// A key without a character, pressed this frame.
void press_key(int32_t scancode) {
    // -1 carries no character, so the handler must find the key through teskkey; clearing it
    // afterwards keeps it from counting as held in later calls.
    teskkey[scancode] = 3;
    trovia_keypress(-1);
    teskkey[scancode] = 0;
}

struct Input : BrowserMachine {
    void SetUp() override {
        BrowserMachine::SetUp();
        trovia_init();
        // Overlay mode 2 is the open browser: escape at the lists and the exit menu's console line
        // both take it to 0.
        qstate.overlay_mode = 2;
    }
    // Adds a cartridge entry to the list.
    static trovia_item* add_cart(trovia_list_record* list, const char* title, const char* lid = "") {
        trovia_item* item = add_trovia_item(list, 0);
        item->kind = TROVIA_CART;
        tesk_strlcpy(item->title, title, sizeof item->title);
        tesk_strlcpy(item->lid, lid, sizeof item->lid);
        // An entry with a lid gets the longer bulletin-board menu; without one, the title plus .q6
        // becomes its file, so "b" gives "b.q6", the key favourites then use.
        if (!lid[0]) snprintf(item->file, sizeof item->file, "%s.q6", title);
        // "carts by @someone" and the by: search are built from this author.
        tesk_strlcpy(item->author, "someone", sizeof item->author);
        return item;
    }
    static std::vector<std::string> menu_labels() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < cart_menu_items; i++)
            out.push_back(cart_menu_item[i].label);
        return out;
    }
    // Puts text and cursor straight into the search list and makes it current, so the wheel and
    // cursor can be tested without typing.
    static trovia_list_record* search_with(const char* text, int32_t cursor) {
        list_index = LIST_SEARCH;
        trovia_list_record* list = &trovia_list[LIST_SEARCH];
        tesk_strlcpy(list->search_text, text, sizeof list->search_text);
        list->search_cursor = cursor;
        return list;
    }
};

TEST_F(Input, TheCartridgeMenuHasMoreForBulletinBoardCartridges) {
    trovia_list_record* local = &trovia_list[LIST_LOCAL];
    add_cart(local, "mine");
    add_cart(local, "theirs", "abc-3");
    local->selection = 0;
    // The local cart at selection 0 gets four entries; the bulletin-board cart at selection 1 adds
    // four for its author, similar carts and its thread.
    EXPECT_EQ(generate_cart_menu(CART_MENU_CART), 4);
    EXPECT_EQ(menu_labels(), (std::vector<std::string>{"run cart", "options", "favourite", "[back]"}));
    local->selection = 1;
    EXPECT_EQ(generate_cart_menu(CART_MENU_CART), 8);
    EXPECT_EQ(menu_labels(), (std::vector<std::string>{
                                 "run cart", "options", "favourite", "carts by @someone", "similar carts",
                                 "search bbs thread", "open thread in browser", "[back]"}));
    // Entry 3 carries action 19, the author search that MenuActions runs.
    EXPECT_EQ(cart_menu_item[3].action, 19);

    list_index = LIST_FAVOURITES;
    generate_cart_menu(CART_MENU_CART);
    EXPECT_EQ(menu_labels()[2], "remove from favourites");
    EXPECT_EQ(generate_cart_menu(CART_MENU_OPTIONS), 4);
    EXPECT_EQ(menu_labels(),
              (std::vector<std::string>{"edit cart", "re-download", "open in browser", "back"}));
    EXPECT_EQ(generate_cart_menu(CART_MENU_SYSTEM), 4);
    EXPECT_EQ(menu_labels(), (std::vector<std::string>{"volume", "fullscreen", "shutdown qubi-6", "back"}));
    EXPECT_EQ(generate_cart_menu(2), 0);
}

TEST_F(Input, StepsBackThroughTheMenus) {
    add_cart(&trovia_list[LIST_LOCAL], "mine");
    generate_cart_menu(CART_MENU_SYSTEM);
    // Up on entry 0 of the system menu goes to the cartridge menu at its first entry, without
    // wrapping.
    press(UP);
    EXPECT_EQ(cart_menu, CART_MENU_CART) << "up on the first entry of menu 5";
    EXPECT_EQ(cart_menu_index, 0);
    press(DOWN);
    EXPECT_EQ(cart_menu_index, 1);
    // From entry 1, the first up reaches entry 0 and the second leaves the menus.
    press(UP);
    press(UP);
    EXPECT_EQ(cart_menu, CART_MENU_NONE) << "up on the first entry of menu 1";

    generate_cart_menu(CART_MENU_CART);
    press(DOWN);
    press(X); // "options"
    EXPECT_EQ(cart_menu, CART_MENU_SYSTEM);
    press(RIGHT);
    EXPECT_EQ(cart_menu, CART_MENU_CART);
    // Each escape (27) closes one layer: first the menu, then the browser.
    trovia_keypress(27);
    EXPECT_EQ(cart_menu, CART_MENU_NONE);
    EXPECT_EQ(qstate.overlay_mode, 2) << "escape closed the menu, not the browser";
    trovia_keypress(27);
    EXPECT_EQ(qstate.overlay_mode, 0);
}

TEST_F(Input, MenuActions) {
    add_cart(&trovia_list[LIST_LOCAL], "theirs", "abc-3");
    app.volume = 0;
    tconfig.sound_volume = 0;
    // Action 32 switches the sound: when off, it turns on at app.volume, or at 256 when that is 0;
    // when on, it goes to 0.
    process_cart_menu_action(32);
    EXPECT_EQ(tconfig.sound_volume, 256);
    process_cart_menu_action(32);
    EXPECT_EQ(tconfig.sound_volume, 0);
    app.volume = 100;
    process_cart_menu_action(32);
    EXPECT_EQ(tconfig.sound_volume, 100);
    // A volume from config.txt beyond the range switches the sound on at full, not above.
    process_cart_menu_action(32);
    // The call above switched the sound off, so this one turns it on at 1000, which is held to
    // 256.
    app.volume = 1000;
    process_cart_menu_action(32);
    EXPECT_EQ(tconfig.sound_volume, 256);

    generate_cart_menu(CART_MENU_OPTIONS);
    cart_menu_index = 1;
    process_cart_menu_action(17);
    EXPECT_EQ(cart_menu, CART_MENU_OPTIONS);
    EXPECT_EQ(cart_menu_index, 1);
    EXPECT_EQ(list_index, LIST_LOCAL);
    EXPECT_EQ(tesk_quit, 0);

    generate_cart_menu(CART_MENU_CART);
    // With the bulletin-board cart selected, action 19 fills the search list from its author,
    // makes it current and closes the menu.
    process_cart_menu_action(19);
    trovia_list_record* search = &trovia_list[LIST_SEARCH];
    EXPECT_EQ(list_index, LIST_SEARCH);
    EXPECT_STREQ(search->search_text, "by:someone");
    EXPECT_STREQ(search->title, "by:someone");
    EXPECT_STREQ(search->query, "cat=7&search=by:someone&max=32");
    EXPECT_EQ(cart_menu, CART_MENU_NONE);

    list_index = LIST_LOCAL;
    // Action 20 searches by the lid without its version: "abc-3" gives "similar:abc".
    process_cart_menu_action(20);
    EXPECT_STREQ(search->search_text, "similar:abc");

    list_index = LIST_LOCAL;
    // Action 3 favourites the selected cart by its lid and also marks the entry in the local list.
    process_cart_menu_action(3);
    EXPECT_TRUE(is_favourite("abc-3", ""));
    EXPECT_EQ(trovia_list[LIST_LOCAL].items[0].favourite, 1);

    process_cart_menu_action(34);
    EXPECT_EQ(tesk_quit, 1);
}

TEST_F(Input, TheLetterWheelAndTheSearchCursor) {
    struct wheel_case {
        const char* text;
        int32_t cursor, step;
        const char* out;
    };
    // Step -1 walks forward (blank to a, b to c, 9 to blank) and +1 walks back, so an empty
    // position counts as blank and gives 9. At the end the cursor appends ("ab" at 2 gives "ab9"),
    // inside it replaces ("abc" at 1 gives "acc"), and 22 characters take nothing more.
    const wheel_case wheel[] = {
        {"", 0, 1, "9"},   {"", 0, -1, "a"},      {"9", 0, -1, " "},
        {" ", 0, -1, "a"}, {"a", 0, 1, " "},      {"ab", 2, 1, "ab9"},
        {"?", 0, 1, "8"},  {"abc", 1, -1, "acc"}, {"abcdefghijklmnopqrstuv", 22, 1, "abcdefghijklmnopqrstuv"},
    };
    for (const wheel_case& c : wheel) {
        trovia_list_record* list = search_with(c.text, c.cursor);
        spin_letter_wheel(c.step);
        EXPECT_STREQ(list->search_text, c.out) << c.text << " " << c.step;
    }

    trovia_list_record* list = search_with("abc", 3);
    // Right from the end of "abc" appends a blank to stand on, so the cursor reaches 4.
    EXPECT_EQ(move_search_cursor(1), 4);
    EXPECT_STREQ(list->search_text, "abc ");
    search_with("abc", 0);
    EXPECT_EQ(move_search_cursor(-1), 0);
    list = search_with("abcdefghijklmnopqrstu", 21);
    EXPECT_EQ(move_search_cursor(1), 21) << "no blank past 21 characters";
}

TEST_F(Input, TypingASearch) {
    trovia_list_record* list = &trovia_list[LIST_SEARCH];
    list_index = LIST_SEARCH;
    list->selection = 0;
    // Selection 0 is "[search]"; acting on it arms entry as 1, and the first typed character makes
    // it 2.
    action_current_trovia_item(); // "[search]"
    EXPECT_EQ(list->text_entry, 1);
    for (int32_t code : {'m', 'o', 't', 'h'})
        trovia_keypress(code);
    EXPECT_EQ(list->text_entry, 2);
    EXPECT_STREQ(list->search_text, "moth");
    // Left moves the cursor from 4 to 3, so backspace removes the character before it, "t" at
    // index 2.
    press_key(80); // left
    trovia_keypress(8);
    EXPECT_STREQ(list->search_text, "moh");
    list->search_cursor = 0;
    trovia_keypress(8);
    EXPECT_STREQ(list->search_text, "moh") << "backspace at the start deletes nothing";
    tesk_strlcpy(list->search_text, "abcdefghijklmnopqrstuv", sizeof list->search_text);
    list->search_cursor = 22;
    trovia_keypress('w');
    EXPECT_STREQ(list->search_text, "abcdefghijklmnopqrstuv") << "a full text takes no more";
    // Enter (13) ends entry and builds the title and the query from the text.
    trovia_keypress(13);
    EXPECT_EQ(list->text_entry, 0);
    EXPECT_STREQ(list->query, "cat=7&search=abcdefghijklmnopqrstuv&max=32");
    EXPECT_STREQ(list->title, "abcdefghijklmnopqrstuv");

    // Armed, up switches to the letter wheel; escape ends the entry and keeps the text.
    action_current_trovia_item();
    // Up (82) on an armed entry switches to the letter wheel, state 3.
    press_key(82);
    EXPECT_EQ(list->text_entry, 3);
    trovia_keypress(27);
    EXPECT_EQ(list->text_entry, 0);
}

TEST_F(Input, KeysMoveTheSelection) {
    trovia_list_record* local = &trovia_list[LIST_LOCAL];
    for (const char* title : {"a", "b", "c"})
        add_cart(local, title);
    // With three entries each of these keys lands on an end: 78 and 77 on index 2, 75 and 74 on
    // index 0.
    press_key(78);
    EXPECT_EQ(local->selection, 2) << "page down on three entries";
    press_key(75);
    EXPECT_EQ(local->selection, 0);
    press_key(77);
    EXPECT_EQ(local->selection, 2);
    press_key(74);
    EXPECT_EQ(local->selection, 0);
    press(DOWN);
    EXPECT_EQ(local->selection, 1);

    // f toggles the favourite; in the favourites list delete removes it again.
    trovia_keypress('f');
    // Without a lid the favourite is keyed by its file, and the favourites list gains it at once.
    EXPECT_TRUE(is_favourite("", "b.q6"));
    EXPECT_EQ(trovia_list[LIST_FAVOURITES].count, 1);
    list_index = LIST_FAVOURITES;
    trovia_keypress(127);
    EXPECT_EQ(trovia_list[LIST_FAVOURITES].count, 0);
}

TEST_F(Input, ButtonsChangeListsAndOpenTheMenu) {
    add_cart(&trovia_list[LIST_LOCAL], "mine");
    // Left from the local list wraps round to search, and right from search comes back to local.
    press(RIGHT);
    EXPECT_EQ(list_index, LIST_FAVOURITES);
    press(LEFT);
    press(LEFT);
    EXPECT_EQ(list_index, LIST_SEARCH) << "left from the first list wraps";
    press(RIGHT);
    press(PAUSE);
    EXPECT_EQ(cart_menu, CART_MENU_CART);

    cart_menu = CART_MENU_NONE;
    app.kiosk = 1;
    press(RIGHT);
    EXPECT_EQ(list_index, LIST_FAVOURITES);
    press(RIGHT);
    EXPECT_EQ(list_index, LIST_FAVOURITES) << "kiosk mode keeps the favourites";
    // In kiosk mode, escape opens the exit menu.
    trovia_keypress(27);
    EXPECT_EQ(trovia_exit_menu, 1);
    press(DOWN);
    // Down, then O, picks the exit menu's second line, whose banner goes through the recording
    // hook.
    press(O);
    EXPECT_EQ(qstate.overlay_mode, 0) << "the exit menu's second line leaves to the console";
    EXPECT_EQ(printed(),
              (std::vector<std::string>{"::::::  qubi-6 console  ::::::", "",
                                        "type trovia to return to trovia", "type help for help", ""}));
    // The lines keep their colours: the hint is drawn in colour 13.
    EXPECT_EQ(printed_lines[2].colour, 13);
}

TEST_F(Input, TheListViewEasesTowardsTheSelection) {
    trovia_list_record* list = &trovia_list[LIST_NEW];
    for (int32_t i = 0; i < 20; i++)
        add_cart(list, "x");
    list->selection = 10;
    // top = max(min(1, 10), min(21 - 6, 8)) = 8: 56 pixels and a half.
    const int64_t target = (8 * 7) * 0x10000 + 0x8000;
    int64_t last = 0;
    // scroll_y is 16.16 fixed point, with 0x10000 being one pixel; the loop runs until the target
    // or for 200 frames.
    for (int32_t frame = 0; frame < 200 && list->scroll_y != target; frame++) {
        update_list_y(list);
        // For the first 20 frames, each step covers at least 4096, a sixteenth of a pixel, and no
        // step passes the target.
        EXPECT_GE(list->scroll_y - last, frame < 20 ? 4096 : 0);
        EXPECT_LE(list->scroll_y, target);
        last = list->scroll_y;
    }
    EXPECT_EQ(list->scroll_y, target);
}

// ---- installing ----

struct Install : BrowserMachine {
    void TearDown() override {
        free_data_file();
        BrowserMachine::TearDown();
    }
    // A data file whose item 3 (demos) and item 6 (preloaded games) are as given.
    static void data_file(tbuffer* demos, tbuffer* games) {
        // Items 0 to 2 are one-byte fillers, so the demos land at index 3; without games the pod
        // stops there and has no item 6.
        data_pod = tesk_create_pod(0);
        for (int32_t i = 0; i < 3; i++)
            tpod_add_item(data_pod, TPOD_FILE, named_buffer("filler", "x", 1));
        tpod_add_item(data_pod, TPOD_FILE, demos);
        if (!games) return;
        for (int32_t i = 4; i < 6; i++)
            tpod_add_item(data_pod, TPOD_FILE, named_buffer("filler", "x", 1));
        tpod_add_item(data_pod, TPOD_FILE, games);
    }
    // Unnamed files holding "demo 0", "demo 1" and so on show which file each demo name receives.
    static tbuffer* files_pod(int32_t count) {
        tpod* pod = tesk_create_pod(0);
        for (int32_t i = 0; i < count; i++) {
            std::string bytes = "demo " + std::to_string(i);
            tpod_add_item(pod, TPOD_FILE, named_buffer("", bytes.data(), int32_t(bytes.size())));
        }
        return pod_buffer(pod);
    }
};

TEST_F(Install, ThePlayersDataFileInstallsNothing) {
    // The player's item 3 is the head cartridge's 32 KiB image (one starting with zero
    // bytes reads as a pod of no items); it has no item 6.
    std::string image(0x8000, '\0');
    data_file(named_buffer("game.q6", image.data(), int32_t(image.size())), nullptr);
    install_demo_carts();
    install_preloaded_bbs_carts();
    EXPECT_EQ(printed(), (std::vector<std::string>{"installing demo carts to /demos/"}));
#ifdef QUBI6_DATA_POD
    free_data_file();
    // A data file named by the build is read too; it must also install nothing, adding only a
    // second heading.
    ASSERT_EQ(read_data_file(QUBI6_DATA_POD), 0);
    install_demo_carts();
    install_preloaded_bbs_carts();
    EXPECT_EQ(printed(), (std::vector<std::string>(2, "installing demo carts to /demos/")));
#endif
    EXPECT_FALSE(fs::exists(root + "demos"));
    EXPECT_FALSE(fs::exists(root + "games"));
}

TEST_F(Install, AConsoleDataFileInstallsEveryDemo) {
    data_file(files_pod(12), nullptr);
    install_demo_carts();
    std::vector<std::string> want{"installing demo carts to /demos/"};
    // demo_fn ends with a null entry; the i-th name receives the i-th file and is printed after
    // the heading.
    for (int32_t i = 0; demo_fn[i]; i++) {
        want.push_back(demo_fn[i]);
        EXPECT_EQ(read_file(root + "demos/" + demo_fn[i]), "demo " + std::to_string(i));
    }
    EXPECT_EQ(want.size(), 13u);
    EXPECT_EQ(printed(), want);
}

TEST_F(Install, AFolderThatCannotBeWrittenStopsAtTheFirstDemo) {
    data_file(files_pod(12), nullptr);
    // The root now lies below a plain file, so no demos folder can be made there.
    write_file(dir / "plain", "a file, not a folder");
    tesk_strlcpy(qstore.root_path, (dir / "plain/").c_str(), sizeof qstore.root_path);
    install_demo_carts();
    // The heading and a single error line in colour 8: the install stops at the first failed
    // write.
    ASSERT_EQ(printed_lines.size(), 2u);
    EXPECT_EQ(printed_lines[1].text, "could not write to disk");
    EXPECT_EQ(printed_lines[1].colour, 8);
}

} // namespace
