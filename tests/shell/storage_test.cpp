// Working-cartridge storage: include flattening, console paths, the embedded table, the
// cartridge store with its rate limit, saves that never leave half-written files, dated
// backups and the GIF arena.
#include "shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh temporary folder as the config home path, a zeroed store, no last store
// file name, no pending reload countdown and no mounted embedded cartridges, so the cstore and
// backup folders the tests check are created under dir.
struct Storage : ::testing::Test {
    temp_dir dir;
    void SetUp() override {
        tesk_config_default();
        tesk_strlcpy(tconfig.home_path, dir.path.c_str(), sizeof tconfig.home_path);
        memset(&qstore, 0, sizeof qstore);
        qstate.last_store_file_name[0] = 0;
        qstate.reload_countdown = 0;
        clear_embedded_carts();
    }
    void TearDown() override {
        // Tests that load or save a working cartridge leave it in qitem.cart; the pointer is set
        // back to null after it is destroyed, so a later teardown does not destroy the same object
        // a second time.
        tesk_destroy_qubi6_cart(qitem.cart);
        qitem.cart = nullptr;
        // Without the hooks a save takes the cartridge's code as it is, not the code tabs.
        working_cart_hook = nullptr;
        save_working_cart_hook = nullptr;
    }
};

// A result of 1 means the code was refused: the output keeps only the lines before the first
// include line ("a=1\nb=2\n"). Leading spaces or a tab still make an include line, but one inside
// a long string or long comment stays as text, and "#includes" is not the keyword. No case leaves
// an include record behind: start 0, no name, no file count.
TEST(Include, FlattensLineByLineAndRefusesIncludeLines) {
    struct {
        const char* code;
        int32_t result;
        const char* out;
    } cases[] = {
        {"a=1\nb=2\n  #include lib.lua\nc=3\n", 1, "a=1\nb=2\n"},
        {"a=[[\n#include x\n]]\nb=2", 0, "a=[[\n#include x\n]]\nb=2"},
        {"--[[\n\t#include x\n]]\n", 0, "--[[\n\t#include x\n]]\n"},
        {"#includes\n  x=1\n", 0, "#includes\n  x=1\n"},
        {"\t#include y", 1, ""},
        {"", 0, ""},
    };
    // Sized to CART_FLAT_CODE_SIZE, the most the flattener may write.
    std::vector<char> out(CART_FLAT_CODE_SIZE);
    for (const auto& c : cases) {
        EXPECT_EQ(qubi6_flatten_includes(c.code, out.data()), c.result) << c.code;
        EXPECT_STREQ(out.data(), c.out) << c.code;
        EXPECT_EQ(included_start(0), 0);
        EXPECT_EQ(included_name(0), nullptr);
        EXPECT_EQ(last_included_files(), 0);
    }
}

// Unlike qubi6_flatten_includes, the hook takes the buffer size; it returns 0 on success and 1
// when the code holds an include line. It is cleared before and after, so no other test sees it.
TEST(Include, TheConsoleFlattensThroughTheShell) {
    flatten_includes_hook = nullptr;
    install_console_shell_hooks();
    ASSERT_NE(flatten_includes_hook, nullptr);
    std::vector<char> out(CART_FLAT_CODE_SIZE);
    EXPECT_EQ(flatten_includes_hook("a=1\n", out.data(), CART_FLAT_CODE_SIZE), 0);
    EXPECT_STREQ(out.data(), "a=1\n");
    EXPECT_EQ(flatten_includes_hook("a=1\n#include b.lua\n", out.data(), CART_FLAT_CODE_SIZE), 1);
    // A buffer smaller than the flattening writes is refused, never overrun.
    EXPECT_EQ(flatten_includes_hook("a=1\n", out.data(), 16), 1);
    flatten_includes_hook = nullptr;
}

// Tabs are split at "-->8" lines. One-tab code gives back the whole text as tab 0 with length 4,
// and asking for tab 1 of it gives null. The middle tab of three is "bb" with length 2, without
// the line feeds around it.
TEST_F(Storage, IncludeNamesAndTabs) {
    int32_t length = -1;
    EXPECT_STREQ(find_tab_content("abc\n", 0, &length), "abc\n");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(find_tab_content("abc\n", 1, &length), nullptr);
    const char* tab = find_tab_content("a\n-->8\nbb\n-->8\nc", 1, &length);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(std::string(tab, length), "bb");

    // A relative include name resolves against the folder of qstore.file_name ("/r/games/"), an
    // absolute one against the root path ("/r/"). Surrounding spaces are trimmed, and the text
    // after the colon sets n, here the hexadecimal 1a, 26. With no suffix n is -1, and the name
    // buffer may be null.
    tesk_strlcpy(qstore.file_name, "/r/games/main.q6", sizeof qstore.file_name);
    tesk_strlcpy(qstore.root_path, "/r/", sizeof qstore.root_path);
    char path[1024], name[256];
    int32_t n = 0;
    get_include_filename("  lib.q6:1a  ", path, &n, name);
    EXPECT_EQ(n, 26);
    EXPECT_STREQ(name, "lib.q6");
    EXPECT_STREQ(path, "/r/games/lib.q6");
    get_include_filename("/x.lua", path, &n, nullptr);
    EXPECT_EQ(n, -1);
    EXPECT_STREQ(path, "/r/x.lua");
}

// An included plain text file ends in two line feeds; a cartridge gives its tabs' text
// and one line feed.
TEST_F(Storage, IncludedTextsEndInOneAddedLineFeed) {
    // A cartridge with two tabs, for the cases that read whole cartridges or a single tab.
    std::string cart_path = dir / "lib.q6";
    qubi6_cart* cart = tesk_create_qubi6_cart();
    strcpy(cart->code, "a=1\n-->8\nb=2");
    ASSERT_EQ(tesk_save_qubi6_cart(cart, cart_path.c_str()), 0);
    tesk_destroy_qubi6_cart(cart);
    write_file(dir / "plain.txt", "x=1\r\ny=2");
    write_file(dir / "fed.txt", "x=1\n");
    write_file(dir / "empty.txt", "");
    // A ".lua" name reads as a cartridge through the Lua import, whose code already ends
    // in a line feed of its own.
    write_file(dir / "code.lua", "x=1");
    // Plain text has CR LF turned into LF and two line feeds appended, even when empty. The whole
    // cartridge (tab -1) joins its tabs without the separator line, "a=1b=2", then one line feed.
    // Tab 1 alone is "b=2\n", and tab 2 does not exist.
    struct {
        std::string path;
        int32_t tab;
        const char* text; // null: no stream
    } cases[] = {
        {dir / "plain.txt", -1, "x=1\ny=2\n\n"},
        {dir / "fed.txt", -1, "x=1\n\n\n"},
        {dir / "code.lua", -1, "x=1\n\n\n"},
        {dir / "empty.txt", -1, "\n\n"},
        {cart_path, -1, "a=1b=2\n"},
        {cart_path, 1, "b=2\n"},
        {cart_path, 2, nullptr},
        {dir / "missing.lua", -1, nullptr},
    };
    for (const auto& c : cases) {
        tbuffer* stream = load_included_text(c.path.c_str(), c.tab);
        if (!c.text) {
            EXPECT_EQ(stream, nullptr) << c.path << " " << c.tab;
            // Closes a stream that came back against expectation, so a failing case does not leak
            // it.
            if (stream) tesk_fclose(stream);
            continue;
        }
        ASSERT_NE(stream, nullptr) << c.path;
        // The stream comes back rewound, ready to read from its start.
        EXPECT_EQ(stream->position, 0);
        EXPECT_EQ(std::string((const char*)stream->data, (size_t)stream->length), c.text)
            << c.path << " " << c.tab;
        tesk_fclose(stream);
    }
}

// Relative names join the current folder "games/". "." is dropped, ".." removes one part and stops
// at the root, and repeated slashes collapse. A trailing slash goes except on the root itself, yet
// "/.." and "/a/.." come out empty rather than "/".
TEST_F(Storage, ConsolePathsStayBelowTheRoot) {
    tesk_strlcpy(qstore.current_folder, "games/", sizeof qstore.current_folder);
    struct {
        const char* src;
        const char* dst;
    } cases[] = {
        {"a/./b/../c", "/games/a/c"}, {"/..", ""},   {"//x//", "/x"},   {"/", "/"},
        {"../../../etc", "/etc"},     {"/a/..", ""}, {"x", "/games/x"},
    };
    char dst[1024];
    for (const auto& c : cases) {
        normalise_qubi6_path(c.src, dst);
        EXPECT_STREQ(dst, c.dst) << c.src;
    }
    // The host name is the root path without its trailing slash followed by the console path; an
    // empty or null name gives the root itself, and ".." cannot climb above it.
    tesk_strlcpy(qstore.root_path, "/home/u/carts/", sizeof qstore.root_path);
    EXPECT_STREQ(resolve_to_host_filename("/games/x.q6"), "/home/u/carts/games/x.q6");
    EXPECT_STREQ(resolve_to_host_filename(""), "/home/u/carts");
    EXPECT_STREQ(resolve_to_host_filename(nullptr), "/home/u/carts");
    EXPECT_STREQ(resolve_to_host_filename("/../../etc/passwd"), "/home/u/carts/etc/passwd");
}

// One cartridge is mounted under two names. With loose matching (second argument 1) a missing
// ".q6" is added, so "jump" finds "jump.q6" and "run.png" finds "run.q6.png"; without it the exact
// name is needed. Both entries hold the same code, and the hash lookup answers with jump.q6,
// mounted first.
TEST_F(Storage, EmbeddedCartsFoundByLooseNames) {
    qubi6_cart* cart = tesk_create_qubi6_cart();
    strcpy(cart->code, "print(1)");
    mount_embedded_cart(cart, "jump.q6");
    mount_embedded_cart(cart, "run.q6.png");
    const embedded_cart_entry* e = get_embedded_cart_hash_for_filename("jump", 1);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "jump.q6");
    EXPECT_EQ(get_embedded_cart_hash_for_filename("jump", 0), nullptr);
    e = get_embedded_cart_hash_for_filename("run.png", 1);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "run.q6.png");
    char hash[41];
    hash_cart(cart, hash);
    EXPECT_STREQ(get_embedded_cart_filename_for_hash(hash), "jump.q6");
    tesk_destroy_qubi6_cart(cart);
}

// Names that climb out with ".." or start with "/" get null. Otherwise the result is the home
// folder's cstore/ plus the prefix and the name, and the sandboxed form uses the "__" prefix and
// appends ".q6".
TEST_F(Storage, StoreNamesCannotLeaveTheStoreFolder) {
    char out[1024];
    EXPECT_EQ(qubi6_prefix_with_cstore_path("../x.q6", "", out), nullptr);
    EXPECT_EQ(qubi6_prefix_with_cstore_path("a/../../x.q6", "", out), nullptr);
    EXPECT_EQ(qubi6_prefix_with_cstore_path("/etc/x", "", out), nullptr);
    ASSERT_NE(qubi6_prefix_with_cstore_path("x.q6", "__", out), nullptr);
    EXPECT_EQ(std::string(out), dir / "cstore/__x.q6");
    EXPECT_EQ(std::string(get_sandboxed_cstore_filename("abc")), dir / "cstore/__abc.q6");
}

TEST_F(Storage, StoreAndReloadRoundTripThroughAStoreFile) {
    std::filesystem::create_directories(dir / "cstore");
    std::string file = dir / "cstore/__h.q6";
    for (int32_t i = 0; i < 16; i++)
        qstate.memory[0x8000 + i] = (uint8_t)(0x10 + i);
    // Two 16-byte stores from memory 0x8000 into cartridge addresses 0 and 0x4300 of the same
    // file; together they leave change_mask bytes 0 and 1 at 0xff and every later byte 0.
    ASSERT_EQ(cstore_cart_partial(file.c_str(), 0, 0x8000, 16, 0, 1), 0);
    ASSERT_EQ(cstore_cart_partial(file.c_str(), 0x4300, 0x8000, 16, 0, 1), 0);
    qubi6_cart* stored = tesk_load_qubi6_cart(file.c_str());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->change_mask[0], 0xff);
    EXPECT_EQ(stored->change_mask[1], 0xff);
    for (int32_t i = 2; i < CHANGE_MASK_SIZE; i++)
        ASSERT_EQ(stored->change_mask[i], 0) << i;
    tesk_destroy_qubi6_cart(stored);

    // The target is cleared first, so the check below sees bytes that came from the file, not
    // leftovers. The reload sets a countdown of 150, and a missing file returns 1.
    memset(qstate.memory + 0x9000, 0, 16);
    qstate.last_store_file_name[0] = 0;
    ASSERT_EQ(reload_cart_partial(file.c_str(), 0x9000, 0, 16), 0);
    for (int32_t i = 0; i < 16; i++)
        EXPECT_EQ(qstate.memory[0x9000 + i], 0x10 + i);
    EXPECT_EQ(qstate.reload_countdown, 150);
    EXPECT_EQ(reload_cart_partial((dir / "cstore/missing.q6").c_str(), 0x9000, 0, 16), 1);

    // Nothing but the store file was written.
    int32_t files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// Within one window 64 new store files succeed, and a 65th name returns 3 and writes nothing.
// Rewriting f3, already written, still succeeds, and after a reset the refused name is accepted.
TEST_F(Storage, StoreFilesAreRateLimitedPerMinute) {
    std::filesystem::create_directories(dir / "cstore");
    reset_cstore_rate_limit();
    for (int32_t i = 0; i < 64; i++) {
        std::string file = dir / ("cstore/f" + std::to_string(i) + ".q6");
        ASSERT_EQ(cstore_cart_partial(file.c_str(), 0, 0, 1, 0, 0), 0) << i;
    }
    EXPECT_EQ(cstore_cart_partial((dir / "cstore/f64.q6").c_str(), 0, 0, 1, 0, 0), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "cstore/f64.q6"));
    EXPECT_EQ(cstore_cart_partial((dir / "cstore/f3.q6").c_str(), 0, 0, 1, 0, 0), 0);
    reset_cstore_rate_limit();
    EXPECT_EQ(cstore_cart_partial((dir / "cstore/f64.q6").c_str(), 0, 0, 1, 0, 0), 0);
}

// The writer is handed a path other than the target, since the old content survives its "half". On
// failure the call returns 1 and no "file.part" is left; with the real writer the target is
// replaced.
TEST_F(Storage, AFailedWriteLeavesTheOldFileWhole) {
    std::string file = dir / "game.q6";
    write_file(file, "old cartridge");
    qubi6_cart* cart = tesk_create_qubi6_cart();
    // A writer cut short after writing part of its file.
    auto broken = [](qubi6_cart*, const char* path) -> int32_t {
        write_file(path, "half");
        return 1;
    };
    EXPECT_EQ(write_cart_replacing(cart, file.c_str(), broken), 1);
    EXPECT_EQ(read_file(file), "old cartridge");
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));
    EXPECT_EQ(write_cart_replacing(cart, file.c_str(), tesk_save_qubi6_cart), 0);
    EXPECT_NE(read_file(file), "old cartridge");
    tesk_destroy_qubi6_cart(cart);
}

// Saving under a name other than qstore.file_name copies the file being replaced into backup/. The
// name begins with the UTC date as "YYYYMMDD_", has six more characters, then "_other.q6". The
// time is taken before the save, so the date matches unless UTC midnight passes in between.
TEST_F(Storage, SavingOverAnotherFileBacksItUpWithTheUtcDate) {
    std::string old_file = dir / "other.q6";
    write_file(old_file, "the file being replaced");
    qitem.cart = tesk_create_qubi6_cart();
    strcpy(qitem.cart->code, "x=1");
    tesk_strlcpy(qstore.file_name, (dir / "first.q6").c_str(), sizeof qstore.file_name);
    time_t before = time(nullptr);
    ASSERT_EQ(save_working_cart(old_file.c_str()), 0);
    EXPECT_STREQ(qstore.file_name, old_file.c_str());
    std::vector<std::string> backups;
    for (auto& e : std::filesystem::directory_iterator(dir / "backup"))
        backups.push_back(e.path().filename());
    ASSERT_EQ(backups.size(), 1u);
    char stamp[32];
    tm utc{};
    gmtime_r(&before, &utc);
    strftime(stamp, sizeof stamp, "%Y%m%d_", &utc);
    EXPECT_EQ(backups[0].substr(0, 9), stamp);
    EXPECT_EQ(backups[0].substr(15), "_other.q6");
    EXPECT_EQ(read_file(dir / ("backup/" + backups[0])), "the file being replaced");

    // Loading the bare name finds the saved file, and the hooks of reload and cstore see it.
    tesk_destroy_qubi6_cart(qitem.cart);
    qitem.cart = nullptr;
    ASSERT_EQ(load_working_cart((dir / "other").c_str()), 0);
    EXPECT_STREQ(qitem.cart->code, "x=1");
    EXPECT_STREQ(qstore.file_name, old_file.c_str());
    install_working_cart_hooks();
    EXPECT_EQ(working_cart_hook(), qitem.cart);
}

// An image save is refused (1) and creates no file while the code holds an include line; the same
// code saves as .q6.
TEST_F(Storage, ImageSavesRefuseIncludeLines) {
    qitem.cart = tesk_create_qubi6_cart();
    strcpy(qitem.cart->code, "x=1\n#include a.lua\n");
    std::string png = dir / "x.png";
    EXPECT_EQ(save_working_cart(png.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(png));
    EXPECT_EQ(save_working_cart((dir / "x.q6").c_str()), 0);
}

TEST_F(Storage, OldCartridgesGetTheirFixups) {
    qubi6_cart* cart = tesk_create_qubi6_cart();
    cart->cart_version = 4;
    cart->patterns[0] = {{1, 64, 2, 65}};
    cart->sfx[1].speed = 1;
    cart->sfx[1].loop_start = 0;
    cart->sfx[1].loop_end = 8;
    cart->sfx[2].speed = 4;
    cart->sfx[3].notes[0] = {10, 6, 7, 0, 0};
    cart->sfx[3].notes[1] = {10, 6, 4, 0, 0};
    cart->sfx[4].notes[0] = {10, 0, 0, 1, 0};
    strcpy(cart->code, "print(\"lantern hollow\", 36, 60)");
    // For version 4 the code gains a header and "nd = 0" ahead of the original text. The pattern's
    // entries 0 and 2 read 2 and 1, volume 7 becomes 5 while 4 stays, and a slide on the silent
    // note is cleared to 0.
    apply_legacy_changes(cart);
    EXPECT_NE(strstr(cart->code, "-- legacy 0.1.1 api injected\n"), nullptr);
    EXPECT_NE(strstr(cart->code, "nd = 0\nprint(\"lantern hollow\", 36, 60)"), nullptr);
    EXPECT_EQ(cart->patterns[0].sfx[0], 2);
    EXPECT_EQ(cart->patterns[0].sfx[2], 1);
    EXPECT_EQ(cart->sfx[3].notes[0].volume, 5);
    EXPECT_EQ(cart->sfx[3].notes[1].volume, 4);
    EXPECT_EQ(cart->sfx[4].notes[0].effect, 0);
    // Once per object.
    cart->sfx[3].notes[0].volume = 7;
    apply_legacy_changes(cart);
    EXPECT_EQ(cart->sfx[3].notes[0].volume, 7);

    // A slide on a silent note stays when any effect uses a custom instrument.
    qubi6_cart* custom = tesk_create_qubi6_cart();
    custom->cart_version = 8;
    custom->sfx[4].notes[0] = {10, 0, 0, 1, 0};
    custom->sfx[9].notes[3].custom = 1;
    // Version 8 also goes through the slide rule, but the custom instrument in sfx 9 keeps the
    // slide in sfx 4.
    apply_legacy_changes(custom);
    EXPECT_EQ(custom->sfx[4].notes[0].effect, 1);
    tesk_destroy_qubi6_cart(custom);
    tesk_destroy_qubi6_cart(cart);
}

TEST_F(Storage, LoadingTriesTheNameVariants) {
    qubi6_cart* cart = tesk_create_qubi6_cart();
    strcpy(cart->code, "x=2");
    ASSERT_EQ(save_qubi6_cart_png(cart, (dir / "game.q6.png").c_str()), 0);
    ASSERT_EQ(load_working_cart((dir / "game").c_str()), 0);
    EXPECT_EQ(std::string(qstore.file_name), dir / "game.q6.png");
    ASSERT_EQ(tesk_save_qubi6_cart(cart, (dir / "game.q6").c_str()), 0);
    ASSERT_EQ(load_working_cart((dir / "game").c_str()), 0);
    EXPECT_EQ(std::string(qstore.file_name), dir / "game.q6");
    tesk_destroy_qubi6_cart(cart);

    // A cartridge from a newer console stops the search at once.
    write_file(dir / "new", "qubi-6 cartridge\nversion 42\n__lua__\n");
    write_file(dir / "new.q6", "qubi-6 cartridge\nversion 41\n__lua__\n");
    qubi6_cart* before = qitem.cart;
    // The version 42 file named exactly "new" returns 1 before new.q6 is tried, leaving the
    // working cartridge and its file name untouched. A name with no variant on disk also returns
    // 1.
    EXPECT_EQ(load_working_cart((dir / "new").c_str()), 1);
    EXPECT_EQ(qitem.cart, before);
    EXPECT_EQ(std::string(qstore.file_name), dir / "game.q6");
    EXPECT_EQ(load_working_cart((dir / "none").c_str()), 1);
}

// gif_malloc records each block in a table of GIF_FREEABLE_MAX entries. Past that it returns null
// and the count stays at the maximum; gif_free_all frees every recorded block and sets the count
// back to 0.
TEST(GifArena, FreesEverythingAndStopsAtItsTable) {
    std::vector<void*> blocks;
    for (int32_t i = 0; i < GIF_FREEABLE_MAX + 5; i++)
        blocks.push_back(gif_malloc(8));
    EXPECT_EQ(freeables, GIF_FREEABLE_MAX);
    EXPECT_NE(blocks[GIF_FREEABLE_MAX - 1], nullptr);
    EXPECT_EQ(blocks[GIF_FREEABLE_MAX], nullptr);
    gif_free_all();
    EXPECT_EQ(freeables, 0);
}

} // namespace
