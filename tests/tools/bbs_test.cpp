// The bulletin-board client against a fake wget first on PATH: ids and cache paths,
// queries, one download at a time, the worker's result rules, information replies and the
// update check, the main loop's and the browser's reactions to a finished download, and
// the browser's update of an entry to a newer version.
#include "browser_fixture.h"
#include "fake_programs.h"
#include "host.h"
#include "shell_fixture.h"
#include "tools.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using args = std::vector<std::string>;

// Clock value the fixture installs as the host's tick source, so a test moves time simply by
// assigning it. SetUp starts it at 100000 ms, and the timeouts and the browser's 500 ms wait are
// all measured against it.
int32_t fake_now = 0;

// Each test gets its own fake_programs, whose wget records every run (read back through
// fake.runs("wget")) and answers from the file named by FAKE_WGET_REPLY. The server name is set
// with capitals, and the fetched URLs in QueriesAndTargets expect the host in lower case.
struct Bbs : ShellMachine {
    fake_programs fake;

    // Exec mode 1 makes the main loop's reactions print to standard output, which
    // printed_by_update captures.
    void SetUp() override {
        ShellMachine::SetUp();
        qstate.exec_mode = 1;
        app.download_source = 2;
        tesk_strlcpy(app.bbs_server, "http://Srv:8000", sizeof app.bbs_server);
        fake_now = 100000;
        host.ticks = [] { return fake_now; };
    }
    void TearDown() override {
        // Waits for any worker still fetching before forget_download, so the worker's result is
        // stored before the download is forgotten. The browser globals are then zeroed so the next
        // test starts with no running entry and no lists.
        wait_for_worker();
        forget_download();
        host_seam_reset();
        memset((void*)&running_item, 0, sizeof running_item);
        trovia_lists = 0;
        list_index = 0;
        ShellMachine::TearDown();
    }

    // Waits for a running download's worker to store its result.
    static int32_t wait_for_worker() {
        // At most 6000 polls of 5 ms, about 30 seconds. States 1 (running) and -1 (a replaced
        // download) mean no result yet. If the limit passes, the state still current is returned,
        // so a hung fetch shows up as 1 in the test's expectation.
        for (int i = 0; i < 6000; i++) {
            int32_t s = get_download_state();
            if (s != 1 && s != -1) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return get_download_state();
    }
    std::string data(const std::string& name) const { return dir / name; }
    // The fake's answer to the next fetches.
    void reply_with(const std::string& bytes) {
        // The variable is overwritten (third argument 1), and it stays set for every later fetch
        // until a test unsets it, as WorkerResults does before each row.
        write_file(fake.dir / "reply", bytes);
        setenv("FAKE_WGET_REPLY", (fake.dir / "reply").c_str(), 1);
    }
    // Prints of the main loop's reaction (option x, no program running: standard output).
    static std::string printed_by_update() {
        // Captures only what update_load_download writes to standard output; app.message and
        // app.download_result are checked separately.
        testing::internal::CaptureStdout();
        update_load_download();
        return testing::internal::GetCapturedStdout();
    }
    // Fakes a download that has ended in the given state (2 done, 3 failed, 1 still running).
    // start_ms lies 1000 ms before fake_now, which is already past the browser's 500 ms wait (see
    // BrowserKeepsTheCachedPage: +400 ms waits, +600 ms acts) and well inside tconfig.timeout.
    static void finished(const std::string& file, int32_t state, int32_t kind = 0) {
        tesk_strlcpy(app.download.local_file, file.c_str(), sizeof app.download.local_file);
        app.download.kind = kind;
        app.download.start_ms = fake_now - 1000;
        begin_download_state(state);
    }
};

// A valid PNG of a blank w×h 32-bit bitmap, written through the scratch file. It serves as an
// image reply; 1024×544 decodes as a browser page and 16×16 does not.
std::string png_bytes(int32_t w, int32_t h, const std::string& scratch) {
    tbitmap* b = tesk_create_bitmap(w, h, 32);
    tesk_save_png(scratch.c_str(), b);
    tesk_destroy_bitmap(b);
    return read_file(scratch);
}

// The cartridge's code is copied with strcpy, so the text must fit cart->code. Its length is the
// "(N chars)" count printed when it loads: print("hi") is 11 characters, x=1 is 3.
std::string cart_png_bytes(const char* code, const std::string& scratch) {
    qubi6_cart* cart = tesk_create_qubi6_cart();
    strcpy(cart->code, code);
    save_qubi6_cart_png(cart, scratch.c_str());
    tesk_destroy_qubi6_cart(cart);
    return read_file(scratch);
}

// Numeric ids go to a folder named after id / 10000 (123456 → 12, 0 → 0, the legacy 20001 → 2);
// other ids go to "carts". Making a name also creates its folder, which the is_directory check
// relies on. An eleven-digit number is refused, a one-character id gets no URL, and
// strip_lid_version cuts at the first '-'.
TEST_F(Bbs, IdsMapToCachePathsAndOthersAreRefused) {
    // Refused ids make no path and no folder.
    for (const char* id : {"../x", "a/b", "a b", "", "abc.q6", "99999999999", "-\n"})
        EXPECT_STREQ(get_bbs_cart_filename(id), "") << id;
    EXPECT_FALSE(fs::exists(data("bbs")));
    struct row {
        const char* id;
        const char* cart;
        const char* info;
    };
    const row rows[] = {
        {"123456", "bbs/12/123456.q6.png", "bbs/12/temp-123456.nfo"},
        {"0", "bbs/0/0.q6.png", "bbs/0/temp-0.nfo"},
        {"abc-3", "bbs/carts/abc-3.q6.png", "bbs/carts/temp-abc-3.nfo"},
        {"A_b", "bbs/carts/A_b.q6.png", "bbs/carts/temp-A_b.nfo"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(get_bbs_cart_filename(r.id), data(r.cart)) << r.id;
        EXPECT_EQ(get_bbs_cart_filename_nfo(r.id), data(r.info)) << r.id;
        EXPECT_TRUE(fs::is_directory(fs::path(data(r.cart)).parent_path())) << r.id;
    }
    EXPECT_EQ(get_bbs_cart_filename_legacy(20001, 0), data("bbs/2/20001.q6.png"));
    EXPECT_STREQ(get_bbs_cart_url("http://s", "abc-3"),
                 "http://s/bbs/get_cart.php?cat=7&play_src=2&lid=abc-3");
    EXPECT_STREQ(get_bbs_cart_url("http://s", "a"), "");
    EXPECT_STREQ(strip_lid_version("a-b-c"), "a");
}

// With no reply set, the fake writes nothing, so every fetch ends in state 3. The state is reset
// to 0 between fetches because a new one is refused while a result is pending. The information
// query sends the lid without its version ("abc") but saves under the full id. Only start index 0
// sets copy_to; index 32 fetches to temp_new__.pip.png with no copy.
TEST_F(Bbs, QueriesAndTargets) {
    download_bbs_cart("abc-3");
    EXPECT_EQ(wait_for_worker(), 3); // the fake wrote nothing
    set_download_state(0);
    download_bbs_cart_nfo("abc-3", 0);
    EXPECT_EQ(wait_for_worker(), 3);
    set_download_state(0);
    app.trovia_filter = 1;
    download_list("new", "cat=7&sub=2", 0);
    EXPECT_EQ(wait_for_worker(), 3);
    EXPECT_EQ(std::string(app.download.copy_to), data("bbs/new.pip.png"));
    set_download_state(0);
    download_list("new", "cat=7&sub=2", 32);
    EXPECT_EQ(wait_for_worker(), 3);
    EXPECT_STREQ(app.download.copy_to, "");

    auto runs = fake.runs("wget");
    ASSERT_EQ(runs.size(), 4u);
    const std::pair<std::string, std::string> expected[] = {
        {"http://srv:8000/bbs/get_cart.php?cat=7&play_src=2&lid=abc-3", data("bbs/carts/abc-3.q6.png")},
        {"http://srv:8000/bbs/cpost_lister3.php?nfo=1&version=000205gr&lid=abc",
         data("bbs/carts/temp-abc-3.nfo")},
        {"http://srv:8000/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&sub=2&version=000205gr&cfil=1",
         data("bbs/temp_new.pip.png")},
        {"http://srv:8000/bbs/cpost_lister3.php?max=32&start_index=32&cat=7&sub=2&version=000205gr&cfil=1",
         data("bbs/temp_new__.pip.png")},
    };
    // Each run has four arguments: the URL first and the output path last. The output is the
    // target name plus "." and some suffix, ending in ".part".
    for (size_t i = 0; i < 4; i++) {
        ASSERT_EQ(runs[i].size(), 4u);
        EXPECT_EQ(runs[i][0], expected[i].first);
        // Fetched under a temporary name beside the file.
        EXPECT_EQ(runs[i][3].rfind(expected[i].second + ".", 0), 0u) << runs[i][3];
        EXPECT_EQ(runs[i][3].substr(runs[i][3].size() - 5), ".part");
    }
}

// The 0.5 s delay keeps the first fetch running (state 1), so the list fetch, the second cartridge
// and the information query are all ignored without a message. The information query returns 0
// here, and the first download's local file is untouched.
TEST_F(Bbs, OneDownloadAtATime) {
    setenv("FAKE_WGET_DELAY", "0.5", 1);
    download_bbs_cart("abc-3");
    EXPECT_EQ(get_download_state(), 1);
    download_list("new", "cat=7&sub=2", 0);
    download_bbs_cart("xyz");
    EXPECT_EQ(download_bbs_cart_nfo("xyz", 1), 0);
    EXPECT_EQ(std::string(app.download.local_file), data("bbs/carts/abc-3.q6.png"));
    EXPECT_STREQ(app.message, "");
    EXPECT_EQ(wait_for_worker(), 3);
    EXPECT_EQ(fake.runs("wget").size(), 1u);

    // Refused or too short: cancelled with a message instead.
    set_download_state(0);
    // Refused ids, a one-character id and null each set "download failed" and leave the state at 0
    // without running wget. The information query reports a refused id by returning 1.
    for (const char* id : {"a", "../x", static_cast<const char*>(nullptr)}) {
        app.message[0] = 0;
        download_bbs_cart(id);
        EXPECT_EQ(get_download_state(), 0);
        EXPECT_STREQ(app.message, "download failed");
    }
    EXPECT_EQ(download_bbs_cart_nfo("../x", 0), 1);
    EXPECT_EQ(fake.runs("wget").size(), 1u);
}

// With an empty server name, the fetch fails at once in state 3 and no worker thread is created.
// The browser reacts only after its 500 ms wait, hence fake_now += 600 before
// update_trovia_download.
TEST_F(Bbs, WithoutAServerEveryFetchFailsAtOnce) {
    app.bbs_server[0] = 0;
    download_bbs_cart("abc-3");
    EXPECT_EQ(get_download_state(), 3);
    EXPECT_EQ(app.download.worker_thread, nullptr);
    EXPECT_EQ(printed_by_update(), "download failed\n");
    download_list("new", "cat=7", 0);
    EXPECT_EQ(get_download_state(), 3);
    fake_now += 600;
    update_trovia_download();
    EXPECT_STREQ(app.message, "could not connect to bbs.");
    EXPECT_TRUE(fake.runs("wget").empty());
}

// Calls download_worker directly with a request numbered by begin_download_state.
// get_bbs_cart_filename("abc") creates bbs/carts for the targets. Each target is first filled with
// "kept", so a failure can be seen to keep the old file. A .q6.png target takes only an image
// reply, and so does the upper-case .PNG name, while a .nfo target takes text. No output at all
// fails.
TEST_F(Bbs, WorkerResults) {
    std::string png = png_bytes(4, 4, data("scratch.png"));
    get_bbs_cart_filename("abc");
    struct row {
        const char* name;
        const char* reply; // null: wget writes nothing
        int32_t state;
    };
    const row rows[] = {
        {"bbs/carts/abc.q6.png", "png", 2},       {"bbs/carts/abc.q6.png", "not an image", 3},
        {"bbs/carts/ABC.PNG", "not an image", 3}, {"bbs/carts/temp-abc.nfo", "lid: abc", 2},
        {"bbs/carts/temp-abc.nfo", nullptr, 3},
    };
    for (const row& r : rows) {
        std::string target = data(r.name);
        write_file(target, "kept");
        unsetenv("FAKE_WGET_REPLY");
        // The token "png" stands for the real image bytes; every other reply is sent as written.
        if (r.reply) reply_with(!strcmp(r.reply, "png") ? png : r.reply);
        auto* request = static_cast<download_request*>(tesk_malloc(sizeof(download_request)));
        request->number = begin_download_state(1);
        tesk_strlcpy(request->url, "http://srv/x", sizeof request->url);
        tesk_strlcpy(request->local_file, target.c_str(), sizeof request->local_file);
        EXPECT_EQ(download_worker(request), 0);
        EXPECT_EQ(get_download_state(), r.state) << r.name << " " << (r.reply ? r.reply : "");
        // A failed fetch leaves what was cached before.
        std::string expected = r.state == 3 ? "kept" : !strcmp(r.reply, "png") ? png : r.reply;
        EXPECT_EQ(read_file(target), expected) << r.name;
    }
    // No temporary ".part" file may be left in the folder after any outcome.
    for (const auto& entry : fs::directory_iterator(data("bbs/carts")))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

// The request's number is taken first; then the download is either cancelled (state 0) or replaced
// by a newer one (begin_download_state(-1)). In both cases the worker returns 1, leaves the state
// alone and writes neither the target nor any temporary file.
TEST_F(Bbs, CancelledOrReplacedWorkerWritesNothing) {
    reply_with("lid: abc");
    std::string target = get_bbs_cart_filename_nfo("abc");
    for (bool replaced : {false, true}) {
        auto* request = static_cast<download_request*>(tesk_malloc(sizeof(download_request)));
        request->number = begin_download_state(1);
        tesk_strlcpy(request->url, "http://srv/x", sizeof request->url);
        tesk_strlcpy(request->local_file, target.c_str(), sizeof request->local_file);
        if (replaced)
            begin_download_state(-1);
        else
            set_download_state(0);
        EXPECT_EQ(download_worker(request), 1);
        EXPECT_EQ(get_download_state(), replaced ? -1 : 0);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(fs::directory_iterator(data("bbs/carts")), fs::directory_iterator());
    }
    // The result of a download can land only on that download.
    uint32_t first = begin_download_state(1);
    uint32_t second = begin_download_state(1);
    EXPECT_EQ(finish_download_state(first, 2), 0);
    EXPECT_EQ(finish_download_state(second, 2), 1);
    EXPECT_EQ(finish_download_state(second, 3), 0);
    EXPECT_EQ(get_download_state(), 2);
}

// Values are lower-cased and cleaned differently per field: "Hello|World  " becomes "hello_world"
// (the pipe becomes '_', trailing spaces are dropped), and "Some One!" becomes "some_one_". A mid
// of "0" becomes empty, and kind is set to 1.
TEST_F(Bbs, InformationFillsTheRunningEntry) {
    std::string nfo = data("info.nfo");
    write_file(nfo, "lid: abc-2\nmid: 0\ntitle: Hello|World  \nauthor: Some One!\ncatsub: 5\n");
    tdict* table = tesk_load_stable_config(nfo.c_str());
    ASSERT_NE(table, nullptr);
    set_running_item_from_nfo(table);
    tesk_destroy_stable(table);
    EXPECT_STREQ(running_item.lid, "abc-2");
    EXPECT_STREQ(running_item.mid, "");
    EXPECT_STREQ(running_item.title, "hello_world");
    EXPECT_STREQ(running_item.author, "some_one_");
    EXPECT_EQ(running_item.catsub, 5);
    EXPECT_EQ(running_item.kind, 1);

    // A catsub too large for int32 is clamped to INT32_MAX, and a key missing from the file leaves
    // that field empty.
    write_file(nfo, "title: x\ncatsub: 99999999999999\n");
    table = tesk_load_stable_config(nfo.c_str());
    set_running_item_from_nfo(table);
    tesk_destroy_stable(table);
    EXPECT_STREQ(running_item.lid, ""); // the missing key's blank, trimmed
    EXPECT_EQ(running_item.catsub, INT32_MAX);
}

// Flags only when the reply's lid is another version of the running cartridge's id (abc-4 against
// abc-3), the overlay mode is 2 and the run chain is empty. The return value and
// app.cart_update_available agree in every row; a missing file gives 0.
TEST_F(Bbs, UpdateCheckFlagsOnlyANewerVersionOfTheRunningCart) {
    std::string running = get_bbs_cart_filename("abc-3");
    std::string nfo = data("update.nfo");
    struct row {
        const char* reply;
        int32_t overlay;
        const char* label;
        int32_t flagged;
    };
    const row rows[] = {
        {"lid: abc-4\n", 2, nullptr, 1},    {"lid: abc-3\n", 2, nullptr, 0}, // the same cartridge
        {"title: abc-4\n", 2, nullptr, 0},                                   // no lid
        {"lid: xyz-4\n", 2, nullptr, 0},                                     // another cartridge
        {"lid: abc-4\n", 0, nullptr, 0},                                     // not in the browser
        {"lid: abc-4\n", 2, "back", 0},                                      // started from another cartridge
        {"lid: ../abc-4\n", 2, nullptr, 0},                                  // refused id
    };
    for (const row& r : rows) {
        write_file(nfo, r.reply);
        // Each row restores the running file name and the run chain, so only the "back" row has a
        // chain item.
        tesk_strlcpy(qstore.file_name, running.c_str(), sizeof qstore.file_name);
        qstate.overlay_mode = r.overlay;
        reset_run_chain();
        if (r.label) add_run_chain_item("from.q6", r.label, 0);
        app.cart_update_available = 0;
        EXPECT_EQ(check_cart_update_nfo(nfo.c_str()), r.flagged) << r.reply;
        EXPECT_EQ(app.cart_update_available, r.flagged) << r.reply;
    }
    qstate.overlay_mode = 0;
    EXPECT_EQ(check_cart_update_nfo(data("missing.nfo").c_str()), 0);
}

// tconfig.timeout is in seconds and the comparison is strict. 30 s from start_ms 1000 means 31000
// (exactly 30000 ms elapsed) still waits, and 31001 times out. That stop also empties the run
// chain.
TEST_F(Bbs, MainLoopTimesOutOnItsClock) {
    tconfig.timeout = 30;
    add_run_chain_item("from.q6", "back", 1);
    finished(data("bbs/x.q6.png"), 1);
    app.download.start_ms = 1000;
    fake_now = 31000;
    EXPECT_EQ(printed_by_update(), "");
    EXPECT_EQ(get_download_state(), 1);
    fake_now = 31001;
    EXPECT_EQ(printed_by_update(), "download timed out\n");
    EXPECT_EQ(get_download_state(), 0);
    EXPECT_EQ(run_chain_items, 0);
}

// Holding key 41 cancels the running download. The key is released afterwards so later tests do
// not see it held.
TEST_F(Bbs, MainLoopCancelsOnEscape) {
    finished(data("bbs/x.q6.png"), 1);
    teskkey[41] = 1;
    EXPECT_EQ(printed_by_update(), "downloading.. cancelled\n");
    teskkey[41] = 0;
    EXPECT_EQ(get_download_state(), 0);
}

// The empty line between "ok" and "loaded" is where the running entry's title is printed; here it
// is empty. Result 6 marks a cartridge loaded this way.
TEST_F(Bbs, MainLoopLoadsAFinishedCartridge) {
    std::string path = get_bbs_cart_filename("abc-3");
    write_file(path, cart_png_bytes("print(\"hi\")", data("scratch.png")));
    finished(path, 2);
    EXPECT_EQ(printed_by_update(), "downloading.. ok\n\nloaded #abc-3 (11 chars)\n");
    EXPECT_EQ(app.download_result, 6);
    EXPECT_STREQ(qitem.cart->code, "print(\"hi\")");
    EXPECT_EQ(get_download_state(), 0);

    // A running cartridge gets the new one at the next update instead.
    write_file(path, cart_png_bytes("x=1", data("scratch.png")));
    // With a cartridge running and exec mode 0, nothing is printed; the load is queued as a
    // pending command with a wait of 20.
    qstate.running_cart = 1;
    qstate.exec_mode = 0;
    finished(path, 2);
    EXPECT_EQ(printed_by_update(), "");
    EXPECT_EQ(qstate.pending_command, MACHINE_CMD_RUN_CART);
    EXPECT_EQ(qstate.load_wait, 20);
    qstate.running_cart = 0;
    qstate.exec_mode = 1;

    write_file(path, "not a cartridge");
    finished(path, 2);
    printed_by_update();
    // A file that is not a PNG maps to -10 minus its cart-PNG error code. A failed fetch (state 3)
    // maps to -3.
    EXPECT_EQ(app.download_result, -10 - CART_PNG_NOT_PNG);
    EXPECT_STREQ(app.message, "could not connect to bbs");

    finished(path, 3);
    EXPECT_EQ(printed_by_update(), "download failed\n");
    EXPECT_EQ(app.download_result, -3);
}

// First case: with no cartridge cached, the reply is copied to its kept name, abc-3.nfo, and a
// cartridge fetch starts (state 1). The fake writes nothing, so that fetch ends in 3 and is reset.
TEST_F(Bbs, MainLoopReadsInformationReplies) {
    std::string temp = get_bbs_cart_filename_nfo("abc-3");
    std::string kept = data("bbs/carts/abc-3.nfo");
    // Not cached yet: the cartridge is fetched, the reply kept under its final name.
    write_file(temp, "lid: abc-3\ntitle: My Game\ncatsub: 1\n");
    finished(temp, 2);
    EXPECT_EQ(printed_by_update(), "");
    EXPECT_EQ(read_file(kept), read_file(temp));
    EXPECT_EQ(get_download_state(), 1);
    EXPECT_EQ(std::string(app.download.local_file), get_bbs_cart_filename("abc-3"));
    EXPECT_EQ(wait_for_worker(), 3);
    set_download_state(0);

    // Cached: loaded at once.
    write_file(get_bbs_cart_filename("abc-3"), cart_png_bytes("x=1", data("scratch.png")));
    finished(temp, 2);
    // Cached: loaded at once with result 5, and the title, lower-cased, is printed and stored in
    // running_item.
    EXPECT_EQ(printed_by_update(), "downloading.. ok\nmy game\nloaded #abc-3 (3 chars)\n");
    EXPECT_EQ(app.download_result, 5);
    EXPECT_STREQ(running_item.title, "my game");

    // The fresh reply is used when it names a cartridge or says there is none (catsub 0);
    // otherwise the one kept from before.
    struct row {
        const char* reply; // null: none
        const char* kept;  // null: none
        const char* printed;
        int32_t result;
    };
    // A fresh reply is used if it has a lid or says catsub 0 (→ 255, "could not find cart").
    // Otherwise the kept reply is used: with a lid it loads, without one it gives 254. With
    // neither a lid nor a kept reply, the result is -3.
    const row rows[] = {
        {"title: gone\ncatsub: 0\n", "lid: abc-3\n", "could not find cart\n", 255},
        {"title: hidden\ncatsub: 3\n", "title: hidden\ncatsub: 3\n", "could not fetch cart\n", 254},
        {"catsub: 3\n", "lid: abc-3\ntitle: My Game\n",
         "downloading.. ok\nmy game\nloaded #abc-3 (3 chars)\n", 5},
        {nullptr, "lid: abc-3\ntitle: Old\n", "downloading.. ok\nold\nloaded #abc-3 (3 chars)\n", 5},
        {"catsub: 3\n", nullptr, "could not connect to bbs\n", -3},
        {nullptr, nullptr, "could not connect to bbs\n", -3},
    };
    for (const row& r : rows) {
        fs::remove(temp);
        fs::remove(kept);
        if (r.reply) write_file(temp, r.reply);
        if (r.kept) write_file(kept, r.kept);
        finished(temp, 2);
        EXPECT_EQ(printed_by_update(), r.printed) << (r.reply ? r.reply : "none");
        EXPECT_EQ(app.download_result, r.result);
        EXPECT_EQ(get_download_state(), 0);
    }
    // The update check only flags.
    write_file(temp, "lid: abc-4\n");
    // Kind 1 is the update check: it prints nothing and ends the download.
    finished(temp, 2, 1);
    EXPECT_EQ(printed_by_update(), "");
    EXPECT_EQ(get_download_state(), 0);
}

// Eight named lists, with index 2 being "new", whose page was fetched to temp_new.pip.png and is
// to be copied over new.pip.png.
TEST_F(Bbs, BrowserKeepsTheCachedPageWhenAPageFailsToDecode) {
    trovia_lists = 8;
    const char* names[] = {"local", "fav", "new", "top", "wip", "jam", "lucky", "search"};
    for (int32_t i = 0; i < 8; i++) {
        trovia_list[i] = {};
        trovia_list[i].name = names[i];
    }
    list_index = 2;
    std::string temp = data("bbs/temp_new.pip.png"), cached = data("bbs/new.pip.png");
    fs::create_directories(data("bbs"));
    // A 16×16 image does not decode as a page, so the old cached page stays and the message is
    // set. A 1024×544 image replaces the cached page byte for byte.
    for (bool good : {false, true}) {
        write_file(cached, "old page");
        write_file(temp,
                   good ? png_bytes(1024, 544, data("scratch.png")) : png_bytes(16, 16, data("scratch.png")));
        finished(temp, 2);
        tesk_strlcpy(app.download.copy_to, cached.c_str(), sizeof app.download.copy_to);
        app.message[0] = 0;
        fake_now = app.download.start_ms + 400;
        update_trovia_download();
        EXPECT_EQ(get_download_state(), 2); // not before 500 ms
        fake_now = app.download.start_ms + 600;
        update_trovia_download();
        EXPECT_EQ(get_download_state(), 0);
        EXPECT_EQ(read_file(cached), good ? read_file(temp) : "old page");
        EXPECT_STREQ(app.message, good ? "" : "could not connect to bbs");
    }
    // A still-running page fetch past tconfig.timeout seconds ends with the message "timeout" and
    // state 0.
    finished(temp, 1);
    fake_now = app.download.start_ms + tconfig.timeout * 1000 + 1;
    update_trovia_download();
    EXPECT_EQ(get_download_state(), 0);
    EXPECT_STREQ(app.message, "timeout");
    // The records hold pointers to the names above; they are emptied so no later test sees these
    // lists.
    for (trovia_list_record& l : trovia_list)
        l = {};
}

// Python's HTTP server on 127.0.0.1 over a folder, on a port of its choosing, ended
// with the test (and by itself after a minute at most).
struct local_server {
    pid_t pid = -1;
    int port = 0;
    // The child sends its stdout and stderr into the pipe. timeout 60 ends the server by itself,
    // port 0 lets the system choose, and -u makes the "port" line arrive at once instead of
    // sitting in a buffer.
    explicit local_server(const std::string& folder) {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            execlp("timeout", "timeout", "60", "python3", "-u", "-m", "http.server", "0", "--bind",
                   "127.0.0.1", "--directory", folder.c_str(), (char*)nullptr);
            // Reached only if exec fails; the parent then reads no port, and the tests assert port
            // > 0.
            _exit(127);
        }
        // The parent closes its write end so that fgets sees end of file if the child dies,
        // instead of blocking forever.
        close(out[1]);
        if (pid < 0) {
            close(out[0]);
            return;
        }
        // "Serving HTTP on 127.0.0.1 port N ..."; the pipe stays open for its request log.
        reader = fdopen(out[0], "r");
        char line[512];
        // Scans lines until one contains " port " and parses the number after it; port stays 0 if
        // none comes.
        while (!port && reader && fgets(line, sizeof line, reader))
            if (const char* p = strstr(line, " port ")) port = atoi(p + 6);
    }
    // Terminates and reaps the server before closing the pipe it may still be logging to.
    ~local_server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (reader) fclose(reader);
    }
    // Member initializers run before the constructor body, so the early returns leave this null
    // for the destructor.
    FILE* reader = nullptr;
};

// A real download: wget fetching from a local HTTP server.
TEST_F(Bbs, EndToEndThroughWgetFromALocalServer) {
    host_seam_reset();
    setenv("PATH", fake.saved_path.c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);
    temp_dir served;
    fs::create_directories(served / "bbs");
    std::string cart = cart_png_bytes("print(\"served\")", data("scratch.png"));
    // The server ignores the query, so every cartridge query gets this file.
    write_file(served / "bbs/get_cart.php", cart);
    local_server server(served.path);
    ASSERT_GT(server.port, 0);

    // The worker must end in 2 with the served bytes, and the main loop loads the 15-character
    // code.
    snprintf(app.bbs_server, sizeof app.bbs_server, "http://127.0.0.1:%d", server.port);
    download_bbs_cart("abc-3");
    EXPECT_EQ(wait_for_worker(), 2);
    EXPECT_EQ(read_file(get_bbs_cart_filename("abc-3")), cart);
    EXPECT_EQ(printed_by_update(), "downloading.. ok\n\nloaded #abc-3 (15 chars)\n");
    unsetenv("no_proxy");
}

// The favourites file with a second favourite, the cartridge abc-3, which becomes the
// selected entry of the favourites list.
const char* const two_favourites = "|zzz-1                |                     |0      |ann              |"
                                   "                     |other game\n"
                                   "|abc-3                |                     |0      |bob              |"
                                   "                     |my game\n";

// The ASSERTs inside this void helper abort only the helper; the calling test goes on after a
// fatal failure. trovia_init reads the favourites file the caller wrote just before.
void show_favourites() {
    trovia_init();
    list_index = LIST_FAVOURITES;
    trovia_list[LIST_FAVOURITES].selection = 1;
    ASSERT_EQ(trovia_list[LIST_FAVOURITES].count, 2);
    ASSERT_STREQ(trovia_list[LIST_FAVOURITES].items[1].lid, "abc-3");
}

// A real update: the reply fetched from a local HTTP server refills the favourite, the
// favourites file follows, the program stops, and the newer cartridge is fetched and loaded.
TEST_F(Bbs, NewerVersionReplacesTheSelectedFavouriteAndFetchesIt) {
    // The served information reply names abc-4; download_bbs_cart_nfo fetches it into the
    // temporary .nfo file that the update then reads.
    host_seam_reset();
    setenv("PATH", fake.saved_path.c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);
    temp_dir served;
    fs::create_directories(served / "bbs");
    std::string cart = cart_png_bytes("print(\"newer\")", data("scratch.png"));
    // The server ignores the query: every information query gets this reply.
    write_file(served / "bbs/cpost_lister3.php",
               "lid: abc-4\nmid: 0\ntitle: My Game II\nauthor: Bob\ncatsub: 3\n");
    write_file(served / "bbs/get_cart.php", cart);
    local_server server(served.path);
    ASSERT_GT(server.port, 0);
    snprintf(app.bbs_server, sizeof app.bbs_server, "http://127.0.0.1:%d", server.port);

    write_file(data("favourites.txt"), two_favourites);
    show_favourites();
    qstate.exec_mode = 0;
    qstate.running = 1;
    ASSERT_EQ(download_bbs_cart_nfo("abc-3", 0), 0);
    ASSERT_EQ(wait_for_worker(), 2);

    // The entry is refilled from the reply (values lower-cased, mid "0" emptied, icon 176) without
    // adding an entry, and the favourites file is rewritten. The program is stopped with suspend
    // marker 2, and a fetch of abc-4 is started.
    trovia_update_cartridge_to_newer_version();
    const trovia_item& entry = trovia_list[LIST_FAVOURITES].items[1];
    EXPECT_STREQ(entry.lid, "abc-4");
    EXPECT_STREQ(entry.mid, "");
    EXPECT_STREQ(entry.title, "my game ii");
    EXPECT_STREQ(entry.author, "bob");
    EXPECT_EQ(entry.catsub, 3);
    EXPECT_EQ(entry.kind, TROVIA_CART);
    EXPECT_EQ(entry.icon, 176);
    EXPECT_EQ(trovia_list[LIST_FAVOURITES].count, 2);
    std::string saved = read_file(data("favourites.txt"));
    EXPECT_NE(saved.find("|abc-4 "), std::string::npos) << saved;
    EXPECT_EQ(saved.find("abc-3"), std::string::npos) << saved;
    EXPECT_NE(saved.find("|zzz-1 "), std::string::npos) << saved;
    EXPECT_EQ(qstate.running, 0);
    EXPECT_EQ(app.suspend_marker, 2);
    EXPECT_STREQ(running_item.lid, "abc-4");

    // Opening the entry again fetches the newer cartridge, which the browser then loads.
    EXPECT_EQ(std::string(app.download.local_file), get_bbs_cart_filename("abc-4"));
    EXPECT_NE(std::string(app.download.url).find("lid=abc-4"), std::string::npos) << app.download.url;
    EXPECT_EQ(wait_for_worker(), 2);
    EXPECT_EQ(read_file(get_bbs_cart_filename("abc-4")), cart);
    // With the real clock restored, start_ms is moved back a second so the browser's 500 ms wait
    // is already over.
    app.download.start_ms = tesk_get_time() - 1000;
    update_trovia_download();
    EXPECT_STREQ(qitem.cart->code, "print(\"newer\")");
    EXPECT_EQ(get_download_state(), 0);
    unsetenv("no_proxy");
    free_browser();
}

// Without a server: another list on display leaves the favourites file alone, and a reply
// that names no cartridge, or no selected entry, leaves everything as it was.
TEST_F(Bbs, NewerVersionOnlyWithAReplyNamingACartridge) {
    // Without a server, the fetch started by an update fails at once in state 3, so the rows can
    // check that the fetch was attempted without waiting for a worker.
    app.bbs_server[0] = 0;
    qstate.exec_mode = 0;
    std::string reply = data("reply.nfo");
    struct row {
        const char* why;
        const char* reply; // null: no file
        int32_t list;      // the list on display
        int32_t selection;
        bool updated;
    };
    const row rows[] = {
        {"the favourites list", "lid: abc-4\ntitle: newer\n", LIST_FAVOURITES, 1, true},
        {"another list", "lid: abc-4\ntitle: newer\n", LIST_NEW, 1, true},
        {"no reply", nullptr, LIST_FAVOURITES, 1, false},
        {"an error page", "<html>not found</html>\n", LIST_FAVOURITES, 1, false},
        {"a one-character id", "lid: a\ntitle: newer\n", LIST_FAVOURITES, 1, false},
        {"a refused id", "lid: ../abc-4\ntitle: newer\n", LIST_FAVOURITES, 1, false},
        {"nothing selected", "lid: abc-4\ntitle: newer\n", LIST_FAVOURITES, 2, false},
        {"no entries", "lid: abc-4\ntitle: newer\n", LIST_SEARCH, 1, false},
    };
    for (const row& r : rows) {
        write_file(data("favourites.txt"), two_favourites);
        show_favourites();
        trovia_list_record& list = trovia_list[r.list];
        // LIST_NEW gets an abc-3 entry with a lid and kind only, which is why its title stays
        // empty when not updated.
        if (r.list == LIST_NEW) {
            trovia_item* item = add_trovia_item(&list, 0);
            ASSERT_NE(item, nullptr);
            tesk_strlcpy(item->lid, "abc-3", sizeof item->lid);
            item->kind = TROVIA_CART;
        }
        // LIST_SEARCH is emptied so there is no selected entry; selection 2 in the favourites
        // points past its two entries.
        if (r.list == LIST_SEARCH) clear_trovia_list(&list);
        list_index = r.list;
        list.selection = r.selection;
        fs::remove(reply);
        if (r.reply) write_file(reply, r.reply);
        // The update reads the reply from the download's local file, so it is pointed at this
        // row's reply.
        tesk_strlcpy(app.download.local_file, reply.c_str(), sizeof app.download.local_file);
        qstate.running = 1;
        app.suspend_marker = 0;
        app.message[0] = 0;

        trovia_update_cartridge_to_newer_version();
        EXPECT_EQ(qstate.running, r.updated ? 0 : 1) << r.why;
        EXPECT_EQ(app.suspend_marker, r.updated ? 2 : 0) << r.why;
        if (r.list != LIST_SEARCH) {
            EXPECT_STREQ(list.items[1].lid, r.updated ? "abc-4" : "abc-3") << r.why;
            EXPECT_STREQ(list.items[1].title, r.updated            ? "newer"
                                              : r.list == LIST_NEW ? ""
                                                                   : "my game")
                << r.why;
        }
        // The favourites file changes only when the favourites list was on display, even though
        // the entry in LIST_NEW is updated too.
        bool favourites_saved = r.updated && r.list == LIST_FAVOURITES;
        EXPECT_EQ(read_file(data("favourites.txt")).find("abc-4") != std::string::npos, favourites_saved)
            << r.why;
        // Opened again: without a server the fetch of abc-4 fails at once.
        EXPECT_EQ(std::string(app.download.local_file), r.updated ? get_bbs_cart_filename("abc-4") : reply)
            << r.why;
        EXPECT_EQ(get_download_state(), r.updated ? 3 : 0) << r.why;
        // Each row forgets the download and frees the browser, so the next show_favourites starts
        // from a fresh state.
        forget_download();
        free_browser();
    }
}

} // namespace
