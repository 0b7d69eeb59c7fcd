// The programs the host runs for the system: wget for downloads (waited for, or on a
// worker thread with callbacks) and the desktop's opener (in the background). Each is
// started with an argument vector, never through a shell, so no character of a URL or
// path can change what runs; the command is only rendered for the log.
#include "host.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t URL_MAX = 256;
// The opener's command line: never longer than this, including the terminator.
constexpr size_t COMMAND_SIZE = 1024;
constexpr size_t COMMAND_ESCAPE_LIMIT = 1020;
constexpr char OPENER[] = "xdg-open";
constexpr char HEX[] = "0123456789abcdef";

bool starts_with(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The command as a person would type it, for the log.
std::string render(const char* const* argv) {
    std::string text;
    for (int i = 0; argv[i]; i++) {
        if (i) text += ' ';
        text += '\'';
        for (const char* c = argv[i]; *c; c++)
            text += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
        text += '\'';
    }
    return text;
}

// Runs a program found on PATH. Waiting: until it ends. In the background: a middle
// child starts it and ends at once, so nothing is left for this process to reap. 0 when
// it was started, 1 when it could not be.
int32_t run_program(const char* const* argv, bool wait) {
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        if (!wait) {
            pid_t grandchild = fork();
            if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        }
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return 1;
    if (wait) return 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// The download's URL: an http(s) address is lower-cased and every byte outside
// a-z 0-9 _ - . / : & = ? becomes %xx; other URLs stay as they are.
std::string download_url(const char* url) {
    if (!starts_with(url, "http://") && !starts_with(url, "https://")) return url;
    std::string out;
    for (const char* p = url; *p; p++) {
        auto c = (uint8_t)*p;
        if (c >= 'A' && c <= 'Z') c = (uint8_t)(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || strchr("_-./:&=?", c)) {
            out += (char)c;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// The request of the callback download: one at a time, kept from the call until its
// worker has read it.
char remote_file[1024];
char local_file[1024];
void (*wget_on_load)(const char* file) = nullptr;
void (*wget_on_error)(const char* file) = nullptr;
tthread* download_thread = nullptr;
std::atomic<bool> callback_download_busy{false};

int tesk_wget_worker(void*) {
    if (strlen(remote_file) > URL_MAX || tesk_wget(remote_file, local_file) != 0) {
        if (wget_on_error) wget_on_error(local_file);
    } else if (wget_on_load) {
        wget_on_load(local_file);
    }
    callback_download_busy = false;
    return 0;
}

} // namespace

int32_t tesk_wget_ex(const char* url, const char* local_file, const char* post_file) {
    if (!url || !local_file) return 1;
    if (strlen(url) > URL_MAX) {
        tesk_debugf("wget: refused a URL of %d characters\n", (int)strlen(url));
        return 1;
    }
    // wget would read it as an option.
    if (url[0] == '-') {
        tesk_debugf("wget: refused [%s]\n", url);
        return 1;
    }
    std::string address = download_url(url);
    std::string post = post_file ? std::string("--post-file=") + post_file : std::string();
    const char* argv[] = {"wget", address.c_str(), "-q", "-O", local_file, post_file ? post.c_str() : nullptr,
                          nullptr};
    tesk_debugf("wget: %s\n", render(argv).c_str());
    if (run_program(argv, true)) tesk_debugf("wget: could not be started\n");
    return 0;
}

int32_t tesk_wget(const char* url, const char* local_file) {
    return tesk_wget_ex(url, local_file, nullptr);
}

int32_t tesk_wget_with_callbacks(const char* url, const char* local, void (*on_load)(const char* file),
                                 void (*on_error)(const char* file)) {
    if (!url || !local || callback_download_busy.exchange(true)) return 1;
    // An address too long for the buffer stays too long, so the worker refuses it.
    snprintf(remote_file, sizeof remote_file, "%s", url);
    snprintf(local_file, sizeof local_file, "%s", local);
    wget_on_load = on_load;
    wget_on_error = on_error;
    tesk_destroy_thread(download_thread);
    download_thread = tesk_create_thread(tesk_wget_worker);
    if (!download_thread) {
        callback_download_busy = false;
        return 1;
    }
    return 0;
}

int32_t tesk_create_osx_launch_html_string(const char* url, char* out, int32_t size) {
    if (!out || size <= 0) return 1;
    out[0] = 0;
    if (!url) return 1;
    std::string command = std::string(OPENER) + " ";
    for (const char* p = url; *p; p++) {
        auto c = (uint8_t)*p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     strchr("-./:=?&_", c);
        if (plain) {
            command += (char)c;
        } else {
            command += '%';
            command += HEX[c >> 4];
            command += HEX[c & 15];
        }
        // Cutting the address would open another page: refuse it instead.
        if (command.size() > COMMAND_ESCAPE_LIMIT) return 1;
    }
    if (command.size() + 1 > (size_t)size || command.size() + 1 > COMMAND_SIZE) return 1;
    memcpy(out, command.c_str(), command.size() + 1);
    return 0;
}

void tesk_launch_html(const char* target) {
    if (!target || !target[0] || target[0] == '-') {
        tesk_debugf("launch: refused [%s]\n", target ? target : "");
        return;
    }
    char command[COMMAND_SIZE];
    const char* argument = target;
    if (starts_with(target, "http:") || starts_with(target, "https:")) {
        if (tesk_create_osx_launch_html_string(target, command, sizeof command)) {
            tesk_debugf("launch: refused an address too long to open\n");
            return;
        }
        argument = command + strlen(OPENER) + 1;
    } else if (snprintf(command, sizeof command, "%s %s", OPENER, target) >= (int)sizeof command) {
        tesk_debugf("launch: refused a path too long to open\n");
        return;
    }
    const char* argv[] = {OPENER, argument, nullptr};
    int32_t result = run_program(argv, false);
    tesk_debugf("launch: [%s] ", command);
    tesk_debugf("result: %d\n", result);
}
