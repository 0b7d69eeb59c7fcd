// Worker threads, wget downloads and the desktop opener, run against fake programs first
// on PATH: what each program is given, argument by argument, and what is refused.
#include "fake_programs.h"
#include "host.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using args = std::vector<std::string>;

// Pads a plain http address with 'q' to exactly n characters; the prefix is 19 characters, so n
// below that would cut it.
std::string http_url_of_length(size_t n) {
    std::string url = "http://example.com/";
    url.resize(n, 'q');
    return url;
}

// Each row gives the address, the expected return and the single address wget should receive. The
// table expects 256 characters to pass and 257 to be refused, lower-case http and https addresses
// to be lower-cased with spaces, quotes, semicolons and non-ASCII bytes percent-escaped, other
// schemes and upper-case schemes to pass unchanged, and a leading dash to be refused.
TEST(Wget, UrlRulesAndEscaping) {
    fake_programs fake;
    struct row {
        std::string url;
        int32_t result;
        std::string fetched; // empty: nothing runs
    };
    const row rows[] = {
        {http_url_of_length(257), 1, ""},
        {http_url_of_length(256), 0, http_url_of_length(256)},
        {"https://Ab c", 0, "https://ab%20c"},
        {"HTTPS://X", 0, "HTTPS://X"},
        {"http://h/P?q=A B&r=\xc3\xa9;'x\"", 0, "http://h/p?q=a%20b&r=%c3%a9%3b%27x%22"},
        {"ftp://Some Where", 0, "ftp://Some Where"},
        {"-O/etc/passwd", 1, ""},
    };
    std::string target = fake.dir / "out file";
    for (const row& r : rows) {
        // Counting runs first lets each row check only the run it caused.
        size_t before = fake.runs("wget").size();
        EXPECT_EQ(tesk_wget(r.url.c_str(), target.c_str()), r.result) << r.url;
        auto runs = fake.runs("wget");
        if (r.fetched.empty()) {
            EXPECT_EQ(runs.size(), before) << r.url;
            continue;
        }
        ASSERT_EQ(runs.size(), before + 1) << r.url;
        EXPECT_EQ(runs.back(), (args{r.fetched, "-q", "-O", target})) << r.url;
    }
}

// Shell characters in the target and post file names must arrive as plain text inside single
// arguments. The fake wget is expected to write the reply file's bytes to the -O target, which the
// last check reads.
TEST(Wget, PathsAndPostFileReachWgetWhole) {
    fake_programs fake;
    std::string reply = fake.dir / "reply";
    write_file(reply, "fetched bytes");
    setenv("FAKE_WGET_REPLY", reply.c_str(), 1);
    std::string target = fake.dir / "it's a \"file\" $(x) `y`";
    std::string post = fake.dir / "post; rm -rf x";
    EXPECT_EQ(tesk_wget_ex("http://h/up", target.c_str(), post.c_str()), 0);
    ASSERT_EQ(fake.runs("wget").size(), 1u);
    EXPECT_EQ(fake.runs("wget")[0], (args{"http://h/up", "-q", "-O", target, "--post-file=" + post}));
    EXPECT_EQ(read_file(target), "fetched bytes");
}

// The opener runs off the calling thread, so the two runs may arrive in either order; both lists
// are sorted before comparing.
TEST(Launch, TargetsReachTheOpenerAsOneArgument) {
    fake_programs fake;
    const std::string path = "/tmp/my \"odd\" folder's name; echo hi";
    // A refused target runs nothing: the only run seen is the one launched after it.
    for (const char* refused : {"-x", "--help", ""})
        tesk_launch_html(refused);
    tesk_launch_html(path.c_str());
    ASSERT_TRUE(fake.wait_for_runs("xdg-open", 1));
    tesk_launch_html("https://Example.com/A b?c=\xc3\xa9");
    ASSERT_TRUE(fake.wait_for_runs("xdg-open", 2));
    // Gives any run from a refused target time to show up before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto runs = fake.runs("xdg-open");
    ASSERT_EQ(runs.size(), 2u);
    std::vector<args> seen = {runs[0], runs[1]};
    std::sort(seen.begin(), seen.end());
    std::vector<args> expected = {{"https://Example.com/A%20b?c=%c3%a9"}, {path}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

TEST(Launch, OverLongTargetsAreRefusedNotCut) {
    char command[1024];
    EXPECT_EQ(tesk_create_osx_launch_html_string("https://a.b/C d", command, sizeof command), 0);
    EXPECT_STREQ(command, "xdg-open https://a.b/C%20d");
    // 9 bytes of opener and blank: 1011 plain characters make 1020, one more passes it.
    std::string url = "https://a.b/";
    url.resize(1011, 'x');
    EXPECT_EQ(tesk_create_osx_launch_html_string(url.c_str(), command, sizeof command), 0);
    EXPECT_EQ(strlen(command), 1020u);
    url += "x";
    EXPECT_EQ(tesk_create_osx_launch_html_string(url.c_str(), command, sizeof command), 1);
    EXPECT_STREQ(command, "");
    // Three bytes for each escaped one.
    std::string escaped = "https://a.b/" + std::string(340, ' ');
    // 12 + 340 × 3 = 1032 characters, plus the 9-byte prefix, is past the 1020 limit.
    EXPECT_EQ(tesk_create_osx_launch_html_string(escaped.c_str(), command, sizeof command), 1);

    // A 1105-character path and the 1012-character address are both refused; only the short path
    // runs.
    fake_programs fake;
    std::string long_path = "/tmp/" + std::string(1100, 'p');
    tesk_launch_html(long_path.c_str());
    tesk_launch_html(url.c_str());
    tesk_launch_html("/tmp/shown");
    ASSERT_TRUE(fake.wait_for_runs("xdg-open", 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fake.runs("xdg-open"), (std::vector<args>{{"/tmp/shown"}}));
}

// Written on the worker thread and read on the test thread.
std::atomic<int> thread_seen{0};

TEST(Threads, RunTheFunctionWithItsData) {
    int value = 41;
    thread_seen = 0;
    tthread* t = tesk_create_thread(
        [](void* data) {
            thread_seen = *static_cast<int*>(data) + 1;
            return 0;
        },
        &value);
    ASSERT_NE(t, nullptr);
    // Polls for at most 2000 × 5 ms, ten seconds.
    for (int i = 0; i < 2000 && thread_seen == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(thread_seen, 42);
    tesk_destroy_thread(t);
    // A null thread is destroyed without effect, and a null function gives no thread.
    tesk_destroy_thread(nullptr);
    EXPECT_EQ(tesk_create_thread(nullptr), nullptr);
}

// Callbacks arrive from the download thread, so the list is only touched under this lock.
std::mutex callback_lock;
std::vector<std::string> callbacks;

void record(const char* kind, const char* file) {
    std::lock_guard<std::mutex> guard(callback_lock);
    callbacks.push_back(std::string(kind) + " " + file);
}
void on_load(const char* file) {
    record("load", file);
}
void on_error(const char* file) {
    record("error", file);
}

// Waits for the n-th callback; the busy flag is released just after it.
std::vector<std::string> callbacks_after(size_t n) {
    for (int i = 0; i < 4000; i++) {
        {
            std::lock_guard<std::mutex> guard(callback_lock);
            if (callbacks.size() >= n) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The extra 50 ms lets the busy flag clear and any unexpected callback land before the
    // snapshot.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> guard(callback_lock);
    return callbacks;
}

// The fake wget sleeps 0.3 s, so the second request finds the first still running; it is refused
// with 1 and never queued.
TEST(Wget, CallbackDownloadsOneAtATime) {
    fake_programs fake;
    callbacks.clear();
    setenv("FAKE_WGET_DELAY", "0.3", 1);
    std::string target = fake.dir / "a";
    ASSERT_EQ(tesk_wget_with_callbacks("http://h/a", target.c_str(), on_load, on_error), 0);
    EXPECT_EQ(tesk_wget_with_callbacks("http://h/b", target.c_str(), on_load, on_error), 1);
    EXPECT_EQ(callbacks_after(1), (std::vector<std::string>{"load " + target}));
    unsetenv("FAKE_WGET_DELAY");
    // 300 characters is past the 256 limit, so the request is accepted but ends in the error
    // callback without running wget; the total number of runs stays one.
    ASSERT_EQ(tesk_wget_with_callbacks(http_url_of_length(300).c_str(), target.c_str(), on_load, on_error),
              0);
    EXPECT_EQ(callbacks_after(2), (std::vector<std::string>{"load " + target, "error " + target}));
    EXPECT_EQ(fake.runs("wget").size(), 1u);
}

} // namespace
