// Cart data: the tolerant reader and the fixed writer of the file, the id rules, and
// cartridges that keep numbers across runs, with files that are damaged, missing or
// cannot be written.
#include "shell_fixture.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int32_t ONE = 0x10000;

// Each line is eight zeros and a newline, one value's worth of digits.
std::string lines_of_zeros(int n) {
    std::string text;
    for (int i = 0; i < n; i++)
        text += "00000000\n";
    return text;
}

void parse(const std::string& text, int32_t* values) {
    parse_cdata(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), values);
}

TEST(CartDataFile, ReaderTakesTheDigitsWhereverTheyStand) {
    std::string full(512, '0');
    full.replace(0, 8, "0000abcd");
    full.replace(8 * 63, 8, "FFFFFFFF");
    struct tcase {
        const char* name;
        std::string text;
        int32_t first, second, last;
    };
    // "abc" shows that a value whose digits run out keeps them as low digits. In "0000000112" the
    // first eight digits make 1, and the trailing "12" becomes 0x12.
    const tcase cases[] = {
        {"three digits", "abc", 0xabc, 0, 0},
        {"empty", "", 0, 0, 0},
        {"one line per value, blanks and capitals",
         "0000 ABCD\n00000001\r\n" + lines_of_zeros(61) + "fffffffF", 0xabcd, 1, -1},
        {"the writer's own lines", full, 0xabcd, 0, -1},
        {"a second value cut short", "0000000112", 1, 0x12, 0},
        {"anything that is not a digit is skipped", "zz12-34+xyz", 0x1234, 0, 0},
        {"digits past the 64th value are ignored", std::string(512, '1') + "2222", 0x11111111, 0x11111111,
         0x11111111},
        {"only the first 1024 bytes count", std::string(1024, ' ') + "7", 0, 0, 0},
    };
    for (const tcase& c : cases) {
        int32_t values[64];
        // The 0x55 fill shows which values the reader leaves untouched. Every case expects 0 for
        // values it does not supply, so the reader clears the values it does not fill.
        memset(values, 0x55, sizeof values);
        parse(c.text, values);
        EXPECT_EQ(values[0], c.first) << c.name;
        EXPECT_EQ(values[1], c.second) << c.name;
        EXPECT_EQ(values[63], c.last) << c.name;
    }
}

TEST(CartDataFile, WriterMakesEightLinesOfEightWordsThatReadBack) {
    int32_t values[64];
    for (int32_t k = 0; k < 64; k++)
        values[k] = int32_t(0x9e3779b9u * uint32_t(k + 1));
    values[0] = -1;
    values[9] = 0;
    // Holds the writer's CDATA_FILE_SIZE characters plus the terminator that strlen needs.
    char text[CDATA_FILE_SIZE + 1];
    format_cdata(values, text);
    ASSERT_EQ(strlen(text), size_t(CDATA_FILE_SIZE));
    // Each line is 8 words of 8 hex digits plus a newline, 65 bytes, so newlines fall at 64, 129
    // and so on.
    for (int32_t line = 0; line < 8; line++)
        EXPECT_EQ(text[65 * line + 64], '\n') << line;
    EXPECT_EQ(std::string(text, 8), "ffffffff");
    EXPECT_EQ(std::string(text + 65 + 8, 8), "00000000") << "value 9: line 1, second word";
    int32_t back[64];
    parse(text, back);
    EXPECT_EQ(memcmp(values, back, sizeof values), 0);
}

TEST(CartDataFile, IdCharacters) {
    std::string legal;
    for (int c = 0; c < 256; c++)
        if (is_legal_cdata_cart_label_char(c)) legal += char(c);
    // Only lower-case letters, digits, '-' and '_' are accepted.
    EXPECT_EQ(legal, "-0123456789_abcdefghijklmnopqrstuvwxyz");
}

struct CartData : ShellMachine {
    void SetUp() override {
        ShellMachine::SetUp();
        std::filesystem::create_directories(dir / "cdata");
        // The trailing slash matters: the cartridge's file name is joined directly after this
        // path, as in "cdata/my_game-2.q6d.txt".
        tesk_strlcpy(qstore.cdata_path, (dir / "cdata/").c_str(), sizeof qstore.cdata_path);
    }
    std::string error_text() {
        if (!error_text_buffer) return "";
        return std::string(reinterpret_cast<const char*>(error_text_buffer->data),
                           size_t(error_text_buffer->length));
    }
    void run(const char* code, int frames = 5) { run_cart_file(cart_file("cd.q6", code), frames); }
    // Numbers pass lua_isstring and come back as Lua's own text for them, such as "-2.5". Nil and
    // other types show as "(none)". The pop keeps the Lua stack balanced between calls.
    std::string global_text(const char* name) {
        lua_getglobal(L0_cart, name);
        std::string v = lua_isstring(L0_cart, -1) ? lua_tostring(L0_cart, -1)
                        : lua_type(L0_cart, -1) == LUA_TBOOLEAN
                            ? (lua_toboolean(L0_cart, -1) ? "true" : "false")
                            : "(none)";
        lua_pop(L0_cart, 1);
        return v;
    }
};

TEST_F(CartData, NumbersSurviveASecondRun) {
    run("ok=cartdata('my_game-2') first=dget(0) dset(0,first+1) dset(63,-2.5) dset(5,0x1234.5678)");
    ASSERT_EQ(error_text(), "");
    EXPECT_EQ(global_text("ok"), "false") << "no file yet";
    EXPECT_EQ(global_text("first"), "0");
    std::string file = read_file(dir / "cdata/my_game-2.q6d.txt");
    ASSERT_EQ(file.size(), size_t(CDATA_FILE_SIZE));
    EXPECT_EQ(file.substr(0, 8), "00010000");
    EXPECT_EQ(file[64], '\n');
    EXPECT_EQ(file.substr(40, 8), "12345678");
    EXPECT_EQ(file.substr(7 * 65 + 56, 9), "fffd8000\n");
    // No temporary ".part" file remains once the write completes.
    EXPECT_FALSE(std::filesystem::exists(dir / "cdata/my_game-2.q6d.txt.part"));

    run("ok=cartdata('my_game-2') a=dget(0) b=dget(63) c=dget(5)");
    EXPECT_EQ(global_text("ok"), "true");
    EXPECT_EQ(global_text("a"), "1");
    EXPECT_EQ(global_text("b"), "-2.5");
    // The raw word confirms that dset kept all 32 bits of 0x1234.5678.
    EXPECT_EQ(qstate.cart_data[5], 0x12345678);
}

TEST_F(CartData, TheNumbersAreAlsoConsoleMemory) {
    // poke4 at 0x5e04 writes value 1 and peek4 at 0x5e08 reads value 2, four bytes per value from
    // 0x5e00.
    run("cartdata('mem') poke4(0x5e04,3.5) a=dget(1) dset(2,7) b=peek4(0x5e08)");
    EXPECT_EQ(global_text("a"), "3.5");
    EXPECT_EQ(global_text("b"), "7");
    // Values 1 and 2 are 3.5 = 0x00038000 and 7 = 0x00070000, hence the 16 characters from offset
    // 8.
    EXPECT_EQ(read_file(dir / "cdata/mem.q6d.txt").substr(8, 16), "0003800000070000");
}

TEST_F(CartData, IdsThatAreRefused) {
    struct tcase {
        std::string id;
        const char* error;
    };
    // An empty id fails the length check, not the character check.
    const tcase cases[] = {
        {std::string(65, 'a'), "cart data id too long"},
        {"", "cart data id too long"},
        {"../up", "cart data id: bad char"},
        {"a/b", "cart data id: bad char"},
        {"Game", "cart data id: bad char"},
        {"with space", "cart data id: bad char"},
    };
    for (const tcase& c : cases) {
        run(("cartdata('" + c.id + "') reached=true").c_str());
        EXPECT_NE(error_text().find(c.error), std::string::npos) << c.id << ": " << error_text();
        // The error stops the cartridge before "reached" is set, and no id is kept.
        EXPECT_EQ(global_text("reached"), "(none)") << c.id;
        EXPECT_STREQ(qstate.cart_data_id, "") << c.id;
    }
    run(("ok=cartdata('" + std::string(64, 'z') + "')").c_str());
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(global_text("ok"), "false") << "accepted, with no file yet";
    run("cartdata('once') cartdata('once')");
    EXPECT_NE(error_text().find("cartdata() can only be called once"), std::string::npos) << error_text();
    // None of these runs call dset, so no file appears in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "cdata"),
                            std::filesystem::directory_iterator()),
              0)
        << "nothing written";
}

TEST_F(CartData, ADamagedFileLoadsWhatItCanAndStaysUntilTheCartridgeWrites) {
    const std::string path = dir / "cdata/old.q6d.txt";
    write_file(path, "0000002a garbage \x01\xff 00000010");
    run("ok=cartdata('old') a=dget(0) b=dget(1) c=dget(2)");
    EXPECT_EQ(global_text("ok"), "true");
    // The digits in order: 0000002a, then a b a e of "garbage" and the next four.
    EXPECT_EQ(qstate.cart_data[0], 0x2a);
    EXPECT_EQ(qstate.cart_data[1], int32_t(0xabae0000u));
    EXPECT_EQ(qstate.cart_data[2], 0x10);
    EXPECT_EQ(read_file(path), "0000002a garbage \x01\xff 00000010") << "reading and stopping write nothing";
    run("cartdata('old') dset(2,1)");
    // After dset the file is rewritten whole, at the fixed size.
    EXPECT_EQ(read_file(path).size(), size_t(CDATA_FILE_SIZE));
}

TEST_F(CartData, NothingIsKeptWithoutARunningCartridge) {
    qstate.machine_mode = MACHINE_MODE_CONSOLE;
    qstate.running_cart = 0;
    // Without a running cartridge, an id gives 1 and a null id gives 3; neither sets an id.
    // save_cdata then reports 0 and clears the dirty flag.
    EXPECT_EQ(load_cdata(nullptr, "tool"), 1);
    EXPECT_STREQ(qstate.cart_data_id, "");
    EXPECT_EQ(load_cdata(nullptr, nullptr), 3);
    qstate.cart_data_dirty = 1;
    EXPECT_EQ(save_cdata(), 0);
    EXPECT_EQ(qstate.cart_data_dirty, 0);
}

TEST_F(CartData, AFailedWriteKeepsTheNumbersOwed) {
    // Runs two frames of a cartridge with _update, so it is still running when save_cdata is
    // called.
    run("cartdata('lost') function _update() dset(0,1) end", 2);
    ASSERT_EQ(qstate.running, 1);
    tesk_strlcpy(qstore.cdata_path, (dir / "no/such/folder/").c_str(), sizeof qstore.cdata_path);
    qstate.cart_data_dirty = 1;
    // A folder that does not exist makes the write fail with 1, and the flag stays set so the
    // numbers are still owed.
    EXPECT_EQ(save_cdata(), 1);
    EXPECT_EQ(qstate.cart_data_dirty, 1);
    tesk_strlcpy(qstore.cdata_path, (dir / "cdata/").c_str(), sizeof qstore.cdata_path);
    EXPECT_EQ(save_cdata(), 0);
    EXPECT_EQ(qstate.cart_data_dirty, 0);
    // Once the path is restored the write succeeds, and value 0 holds 1.0, written "00010000".
    EXPECT_EQ(read_file(dir / "cdata/lost.q6d.txt").substr(0, 8), "00010000");
    // Stops the cartridge left running by this test.
    suspend_program();
}

} // namespace
