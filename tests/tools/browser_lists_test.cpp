// The cartridge browser's data: favourites rows read and written, the player's case of no
// lists, text cleaning, folder listings, list pages decoded from images, and the display
// slots of labels' extra colours.
#include "browser_fixture.h"
#include "fake_programs.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// numbers holds three blank-separated values, and colour is a console colour index from 0 to 31.
struct page_cell {
    std::string numbers, title, author, lid, mid;
    int32_t colour; // of 32
};

// A list page: cell i holds its texts in green bytes below a label of one colour.
tbitmap* make_page(const std::vector<page_cell>& cells, int32_t w = PAGE_W, int32_t h = PAGE_H) {
    // A 32-bit image: each cell has a 128-by-128 label of console_rgb(colour), and its five texts
    // are on rows 128 to 132 at one byte per pixel in green, so "A" (65) becomes 0xff004100.
    tbitmap* page = tesk_create_bitmap(w, h, 32);
    for (size_t i = 0; i < cells.size(); i++) {
        // Cells go eight to a row, PAGE_CELL_W and PAGE_CELL_H apart.
        int32_t x0 = int32_t(i % 8) * PAGE_CELL_W, y0 = int32_t(i / 8) * PAGE_CELL_H;
        const page_cell& c = cells[i];
        tesk_rectfill(page, x0, y0, x0 + 127, y0 + 127, console_rgb(c.colour));
        const std::string* rows[5] = {&c.numbers, &c.title, &c.author, &c.lid, &c.mid};
        for (int32_t r = 0; r < 5; r++)
            for (size_t j = 0; j < rows[r]->size(); j++)
                tesk_putpixel(page, x0 + int32_t(j), y0 + 128 + r,
                              0xff000000u | uint32_t(uint8_t((*rows[r])[j])) << 8);
    }
    return page;
}

// A favourites row: fields padded to 20, 20, 6, 16 and 20 characters, each followed by a
// blank, between bars.
std::string row(const std::string& lid, const std::string& mid, const std::string& catsub,
                const std::string& author, const std::string& file, const std::string& title) {
    // A field of 20 holding "abc-3" becomes itself, 15 blanks, then " |".
    auto pad = [](const std::string& text, size_t n) {
        return text + std::string(n - text.size(), ' ') + " |";
    };
    return "|" + pad(lid, 20) + pad(mid, 20) + pad(catsub, 6) + pad(author, 16) + pad(file, 20) + title +
           "\n";
}

// The lid text "g" plus i becomes the lid, 7 the mid and 3 the catsub; the label colour is 5.
page_cell filled_cell(int32_t i) {
    return {std::to_string(100 + i) + " 7 3",
            "Game " + std::to_string(i),
            "Some One!",
            "g" + std::to_string(i),
            "",
            5};
}

using Browser = BrowserMachine;

TEST_F(Browser, FavouritesRowsReadTheirFieldsAndTheFirstOfAnIdWins) {
    // Only the first row for each id and for each file is kept: the second abc-2 row, lines short
    // of bars, the 200-character id and the repeated games/x.q6.png row are all dropped.
    write_file(
        dir / "favourites.txt",
        "|abc-2                |                     |5      |someone          |                     |my "
        "game\n"
        "|abc-2                |                     |9      |other            |                     |again\n"
        "not a row\n"
        "|short |fields\n"
        "|" +
            std::string(200, 'x') +
            " | |1 |a | |an id too long\n"
            "|                     |0                    |0      |Me               |games/x.q6.png       "
            "|Local One  \n"
            "|                     |                     |1      |me               |games/x.q6.png       "
            "|twice\n");
    trovia_init();
    trovia_list_record* fav = &trovia_list[LIST_FAVOURITES];
    ASSERT_EQ(fav->count, 2);
    const trovia_item& a = fav->items[0];
    EXPECT_STREQ(a.lid, "abc-2");
    EXPECT_STREQ(a.mid, "");
    EXPECT_EQ(a.catsub, 5);
    EXPECT_STREQ(a.author, "someone");
    EXPECT_STREQ(a.file, "");
    // Titles are lowercased and lose their trailing blanks: "Local One  " becomes "local one".
    EXPECT_STREQ(a.title, "my game");
    // A lid gives the bulletin-board icon, and a .png file the PNG cart icon.
    EXPECT_EQ(a.icon, ICON_BBS_CART);
    EXPECT_EQ(a.kind, TROVIA_CART);
    const trovia_item& b = fav->items[1];
    EXPECT_STREQ(b.mid, "") << "a mid of 0 is none";
    EXPECT_STREQ(b.file, "games/x.q6.png");
    EXPECT_STREQ(b.title, "local one");
    EXPECT_STREQ(b.author, "me");
    EXPECT_EQ(b.icon, ICON_PNG_CART);
    EXPECT_STREQ(fav->query, "cat=7&orderby=favourites&uid=1");
    EXPECT_TRUE(is_favourite("abc-2", ""));
    EXPECT_TRUE(is_favourite("", "games/x.q6.png"));
    EXPECT_FALSE(is_favourite("", "games/y.q6"));
}

TEST_F(Browser, FavouritesAreWrittenWholeAfterEveryToggle) {
    trovia_init();
    running_item = {};
    running_item.kind = TROVIA_CART;
    tesk_strlcpy(running_item.lid, "abc-3", sizeof running_item.lid);
    tesk_strlcpy(running_item.title, "tune", sizeof running_item.title);
    tesk_strlcpy(running_item.author, "me", sizeof running_item.author);
    running_item.catsub = 2;
    // The row's catsub, author and title come from running_item, whose lid is the one toggled.
    ASSERT_NE(trovia_toggle_favourite_ingame("abc-3", ""), nullptr);
    const std::string bbs_row = row("abc-3", "", "2", "me", "", "tune");
    EXPECT_EQ(read_file(dir / "favourites.txt"), bbs_row);

    // A local cartridge goes first among the cartridges, titled by its file.
    trovia_item* local = trovia_toggle_favourite_ingame("", "games/x.q6");
    ASSERT_NE(local, nullptr);
    EXPECT_STREQ(local->title, "x");
    const std::string local_row = row("", "", "0", "", "games/x.q6", "x");
    EXPECT_EQ(read_file(dir / "favourites.txt"), local_row + bbs_row);
    reload_favourites();
    EXPECT_EQ(titles(&trovia_list[LIST_FAVOURITES]), (std::vector<std::string>{"x", "tune"}));

    // Toggling the same id again removes it and returns nullptr.
    EXPECT_EQ(trovia_toggle_favourite_ingame("abc-3", ""), nullptr);
    EXPECT_FALSE(is_favourite("abc-3", ""));
    EXPECT_EQ(read_file(dir / "favourites.txt"), local_row);

    // A file that cannot be written leaves the old one whole.
    fs::create_directory(dir / "favourites.txt.part");
    trovia_toggle_favourite_ingame("", "games/x.q6");
    EXPECT_EQ(read_file(dir / "favourites.txt"), local_row);
}

TEST_F(Browser, WithoutListsAsInThePlayerNothingIsKeptOrWritten) {
    write_file(dir / "favourites.txt", "|abc |  |0 |a |  |kept\n");
    // Without trovia_init no list exists: nothing is kept, saved or read, and the file keeps its
    // bytes.
    EXPECT_EQ(trovia_toggle_favourite_ingame("abc", ""), nullptr);
    save_trovia_favourites();
    reload_favourites();
    trovia_enter();
    EXPECT_FALSE(is_favourite("abc", ""));
    EXPECT_EQ(trovia_list[LIST_FAVOURITES].count, 0);
    EXPECT_EQ(trovia_list[LIST_LOCAL].count, 0);
    EXPECT_EQ(read_file(dir / "favourites.txt"), "|abc |  |0 |a |  |kept\n");
    // An index past the end of an empty list yields the shared dummy item.
    EXPECT_EQ(get_trovia_item(&trovia_list[LIST_LOCAL], 0), &dummy_trovia_item);
}

TEST(BrowserText, CleaningTitlesAuthorsAndIds) {
    struct text_case {
        void (*clean)(char*);
        const char* in;
        const char* out;
    };
    // Authors are lowercased, their blanks and punctuation become "_", they are cut to 16
    // characters and trailing blanks go first. Titles turn "|" into "_" and control characters
    // into blanks and keep UTF-8 bytes; clean_qubi6_string keeps "|".
    const text_case cases[] = {
        {sanitise_author_string, "Some One!", "some_one_"},
        {sanitise_author_string, "abcdefghijklmnopqrst", "abcdefghijklmnop"},
        {sanitise_author_string, "Me  ", "me"},
        {sanitise_title_string, "Hello|World  ", "hello_world"},
        {sanitise_title_string,
         "a\tb\x1b"
         "c",
         "a b c"},
        {sanitise_title_string, "caf\xc3\xa9", "caf\xc3\xa9"},
        {clean_qubi6_string, "Tab\there|", "tab here|"},
        {trim_trailing_space, "x y  ", "x y"},
    };
    for (const text_case& c : cases) {
        char text[128];
        tesk_strlcpy(text, c.in, sizeof text);
        c.clean(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
    // The version is everything from the first "-", so "a-b-c" keeps only "a".
    EXPECT_STREQ(strip_lid_version("abc"), "abc");
    EXPECT_STREQ(strip_lid_version("a-b-c"), "a");
    EXPECT_STREQ(strip_lid_version("abc-3"), "abc");
    EXPECT_TRUE(is_bbs_id("abc-3_x"));
    // Ids that are empty or hold a slash, dot or blank are refused.
    for (const char* bad : {"", "../x", "a/b", "a b", "a.b"})
        EXPECT_FALSE(is_bbs_id(bad)) << bad;
    EXPECT_STREQ(get_output_file_name_base(), "QUBI-6");
    EXPECT_EQ(get_platform_char(), 'r');
}

TEST_F(Browser, FolderListingsPutFoldersFirstAndTitlesInByteOrder) {
    // Only folders and .q6 or .q6.png files are listed, minus dot files. Titles drop the extension
    // and keep their case, so "A" sorts before "b" by byte value.
    write_file(root + "b.q6", "");
    write_file(root + "A.q6.png", "");
    write_file(root + ".hidden.q6", "");
    write_file(root + "notes.txt", "");
    fs::create_directory(root + "zz");
    trovia_init();
    trovia_enter();
    trovia_list_record* local = &trovia_list[LIST_LOCAL];
    EXPECT_EQ(titles(local), (std::vector<std::string>{"zz", "A", "b"}));
    EXPECT_EQ(local->items[0].icon, ICON_FOLDER);
    EXPECT_EQ(local->items[0].kind, TROVIA_FOLDER);
    EXPECT_EQ(local->items[1].icon, ICON_PNG_CART);
    EXPECT_STREQ(local->items[1].file, "A.q6.png");
    EXPECT_EQ(local->items[2].icon, ICON_LOCAL_CART);

    // On equal titles the entry listed later comes first.
    trovia_item x{}, y{};
    // Two empty titles compare by position, the higher index first.
    EXPECT_GT(compare_alphabetical(&x, 0, &y, 1), 0);
    EXPECT_LT(compare_alphabetical(&x, 1, &y, 0), 0);
}

TEST_F(Browser, FoldersAreEnteredAndLeftButNeverAboveTheRoot) {
    fs::create_directory(root + "games");
    write_file(root + "games/g.q6", "");
    write_file(root + "x.q6", "");
    trovia_init();
    trovia_enter();
    trovia_list_record* local = &trovia_list[LIST_LOCAL];
    ASSERT_EQ(titles(local), (std::vector<std::string>{"games", "x"}));
    local->selection = 0;
    // Entering a folder sets current_folder with a trailing slash and lists ".." first; file paths
    // then include the folder.
    action_current_trovia_item();
    EXPECT_STREQ(qstore.current_folder, "games/");
    EXPECT_EQ(titles(local), (std::vector<std::string>{"..", "g"}));
    EXPECT_EQ(local->items[0].icon, ICON_PARENT);
    EXPECT_STREQ(local->items[1].file, "games/g.q6");

    local->selection = 0;
    local->scroll_y = 12345;
    // ".." goes back to the root and resets scroll_y from 12345 to 0 and the selection to 0.
    action_current_trovia_item();
    EXPECT_STREQ(qstore.current_folder, "");
    EXPECT_EQ(titles(local), (std::vector<std::string>{"games", "x"}));
    EXPECT_EQ(local->selection, 0);
    EXPECT_EQ(local->scroll_y, 0);

    // At the root even "../.." cannot climb: the folder stays empty and the listing unchanged.
    tesk_strlcpy(local->items[0].title, "../..", sizeof local->items[0].title);
    action_current_trovia_item();
    EXPECT_STREQ(qstore.current_folder, "");
    EXPECT_EQ(local->count, 2);
}

TEST_F(Browser, AFullPageEndsWithLoadMoreWhichFetchesTheNextPage) {
    trovia_init();
    std::vector<page_cell> cells;
    for (int32_t i = 0; i < PAGE_CELLS; i++)
        cells.push_back(filled_cell(i));
    // Colour 18 is console colour 130 (128 + 18 - 16), an extra colour for the first label.
    cells[0] = {"1234 0 3", "Hello|World  ", "Some One!", "", "", 18};
    tbitmap* page = make_page(cells);
    list_index = LIST_NEW;
    trovia_list_record* list = &trovia_list[LIST_NEW];
    list->extra_rows = 3;
    // Page 0 replaces the list with "[update]", the 32 cells and "[load more]" for a full page, 34
    // entries in all.
    ASSERT_EQ(populate_trovia_list_from_page(list, page, 0), 0);
    tesk_destroy_bitmap(page);
    ASSERT_EQ(list->count, 34);
    EXPECT_EQ(list->has_header, 1);
    EXPECT_EQ(list->extra_rows, 0);
    EXPECT_STREQ(list->items[0].title, "[update]");
    EXPECT_EQ(list->items[0].kind, TROVIA_UPDATE);
    EXPECT_EQ(list->items[0].icon, ICON_ACTION);

    const trovia_item& first = list->items[1];
    // With no lid text, the first number is the lid and the second the mid; "0" stays as it is
    // here, unlike in favourites rows.
    EXPECT_STREQ(first.lid, "1234");
    EXPECT_STREQ(first.mid, "0");
    EXPECT_EQ(first.catsub, 3);
    EXPECT_STREQ(first.title, "hello_world");
    EXPECT_STREQ(first.author, "some_one_");
    ASSERT_NE(first.label, nullptr);
    EXPECT_EQ(first.label->rows[64][64], 130);
    EXPECT_EQ(first.label_palette[16 + 2], 2) << "colour 130 takes slot 2, which its label leaves free";
    EXPECT_EQ(first.label_palette[2], 130);
    EXPECT_STREQ(list->items[2].lid, "g1");
    EXPECT_STREQ(list->items[2].mid, "7");

    const trovia_item& more = list->items[33];
    EXPECT_STREQ(more.title, "[load more]");
    EXPECT_EQ(more.kind, TROVIA_LOAD_MORE);
    ASSERT_NE(more.label, nullptr);
    EXPECT_EQ(more.label->w, 128);

    {
        // fake_programs records the wget runs; the wait allows about 20 seconds for the download
        // to leave state 1.
        fake_programs fake;
        tesk_strlcpy(app.bbs_server, "http://srv", sizeof app.bbs_server);
        list->selection = 33;
        // Load more asks for the page that follows the first 32 entries.
        action_current_trovia_item();
        EXPECT_NE(std::string(app.download.url).find("start_index=32&cat=7&sub=2&"), std::string::npos)
            << app.download.url;
        for (int i = 0; i < 4000 && get_download_state() == 1; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(fake.runs("wget").size(), 1u);
        forget_download();
        app.bbs_server[0] = 0;
    }

    // A later page replaces "[load more]"; two cells do not fill it.
    page = make_page({filled_cell(40), filled_cell(41)});
    // Page 1 goes where "[load more]" was: 34 - 1 + 2 = 35, and two cells add no new "[load
    // more]".
    EXPECT_EQ(populate_trovia_list_from_page(list, page, 1), 0);
    tesk_destroy_bitmap(page);
    EXPECT_EQ(list->count, 35);
    EXPECT_STREQ(list->items[34].title, "game 41");
}

TEST_F(Browser, PagesWithEmptyCellsMissingImagesAndWrongSizes) {
    write_file(dir / "favourites.txt", "|g3 |  |0 |a |  |kept\n");
    trovia_init();
    trovia_list_record* list = &trovia_list[LIST_NEW];
    std::vector<page_cell> cells;
    for (int32_t i = 0; i < PAGE_CELLS; i++)
        cells.push_back(filled_cell(i));
    // Cells whose numbers are all zero or not numbers are skipped, leaving 30 of 32.
    cells[5].numbers = "0 0 0";
    cells[6].numbers = "x";
    tbitmap* page = make_page(cells);
    ASSERT_EQ(populate_trovia_list_from_page(list, page, 0), 0);
    tesk_destroy_bitmap(page);
    EXPECT_EQ(list->count, 1 + 30) << "no [load more] on a page that is not full";
    // An entry whose lid is already a favourite is marked: g3, cell 3, sits at index 4 behind the
    // header.
    EXPECT_STREQ(list->items[4].lid, "g3");
    EXPECT_EQ(list->items[4].favourite, 1);
    EXPECT_EQ(list->items[3].favourite, 0);

    // No image: a list with entries stays; an empty one gets its header.
    EXPECT_EQ(populate_trovia_list_from_page(list, nullptr, 0), 1);
    EXPECT_EQ(list->count, 31);
    trovia_list_record* search = &trovia_list[LIST_SEARCH];
    EXPECT_EQ(populate_trovia_list_from_png_file(search, (dir / "none.png").c_str(), 0), 1);
    ASSERT_EQ(search->count, 1);
    EXPECT_STREQ(search->items[0].title, "[search]");
    EXPECT_EQ(search->items[0].kind, TROVIA_SEARCH);

    page = make_page({filled_cell(0)}, 100, 100);
    // A page of the wrong size returns 2 and leaves only the header.
    EXPECT_EQ(populate_trovia_list_from_page(list, page, 0), 2);
    tesk_destroy_bitmap(page);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"[update]"}));

    // The favourites list takes a page onto its end as it is.
    page = make_page({filled_cell(9)});
    trovia_list_record* fav = &trovia_list[LIST_FAVOURITES];
    // The favourites list has no header, and page 0 adds after "kept" without replacing.
    EXPECT_EQ(populate_trovia_list_from_page(fav, page, 0), 0);
    tesk_destroy_bitmap(page);
    EXPECT_EQ(titles(fav), (std::vector<std::string>{"kept", "game 9"}));
}

TEST(BrowserLabels, ExtraColoursTakeFreeOrLeastUsedSlots) {
    trovia_item item{};
    item.label = tesk_create_bitmap(128, 128, 8);
    // Filled with colour 3, so slot 3 is the most used and slot 2 is free.
    tesk_rectfill(item.label, 0, 0, 127, 127, 3);
    // 130 where 2 is unused: slot 2.
    item.label->rows[0][0] = 130;
    extract_label_palette(&item);
    // label_palette[16 + c - 128] holds the slot for extra colour c, and label_palette[slot] holds
    // the colour shown there; used slots keep their own.
    EXPECT_EQ(item.label_palette[18], 2);
    EXPECT_EQ(item.label_palette[2], 130);
    EXPECT_EQ(item.label_palette[3], 3);

    // Every colour used, and 128: the least used slot other than 0, 1, 6 and 7.
    memset(item.label_palette, 0, sizeof item.label_palette);
    // 0 and 1 are never drawn, 11 once and the others five times, so 11 is the least used slot
    // that may be taken.
    int32_t x = 0;
    for (int32_t c = 0; c < 16; c++)
        for (int32_t n = 0; n < (c == 11 ? 1 : c == 0 || c == 1 ? 0 : 5); n++, x++)
            item.label->rows[1][x] = uint8_t(c);
    item.label->rows[2][0] = 128;
    extract_label_palette(&item);
    EXPECT_EQ(item.label_palette[16], 11);
    EXPECT_EQ(item.label_palette[11], 128);

    // Extracted once: a second call changes nothing.
    item.label->rows[3][0] = 140;
    extract_label_palette(&item);
    // Colour 140 gets no slot, so label_palette[28] stays 0.
    EXPECT_EQ(item.label_palette[16 + 12], 0);
    tesk_destroy_bitmap(item.label);
}

TEST_F(Browser, LabelsAreKeptByIdOnlyForIdsThatNameAFile) {
    trovia_item item{};
    item.label = tesk_create_bitmap(128, 128, 8);
    tesk_rectfill(item.label, 0, 0, 127, 127, 130);
    tesk_strlcpy(item.lid, "abc-1", sizeof item.lid);
    // Saved and read back by the same lid, the fill colour 130 survives.
    save_bbs_cart_label(&item);
    tbitmap* back = create_label_from_cart_lid("abc-1");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->rows[9][9], 130);
    tesk_destroy_bitmap(back);

    tesk_strlcpy(item.lid, "../escape", sizeof item.lid);
    // An id that isn't a plain bulletin-board id is neither written nor read, and an unknown id
    // reads as nullptr.
    save_bbs_cart_label(&item);
    EXPECT_FALSE(fs::exists(dir / "bbs/escape.png"));
    EXPECT_EQ(create_label_from_cart_lid("../escape"), nullptr);
    EXPECT_EQ(create_label_from_cart_lid("none"), nullptr);
    tesk_destroy_bitmap(item.label);
}

} // namespace
