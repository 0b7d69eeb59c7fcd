// Fake wget and desktop opener, first on PATH for one test. Each run leaves a file in the
// fake's folder holding its arguments (a NUL after each); wget then sleeps
// FAKE_WGET_DELAY seconds when that is set and copies the file FAKE_WGET_REPLY, when
// there is one, to its -O target.
#pragma once

#include "temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

struct fake_programs {
    temp_dir dir;
    std::string saved_path;

    fake_programs() {
        const char* record = "#!/bin/sh\n"
                             "f=\"$FAKE_LOG_DIR/$(basename \"$0\").run.$(date +%s%N).$$\"\n"
                             "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f.tmp\"\n"
                             "mv \"$f.tmp\" \"$f\"\n";
        install("xdg-open", std::string(record) + "exit 0\n");
        install("wget", std::string(record) +
                            "out=; prev=\n"
                            "for a in \"$@\"; do [ \"$prev\" = \"-O\" ] && out=$a; prev=$a; done\n"
                            "[ -n \"$FAKE_WGET_DELAY\" ] && sleep \"$FAKE_WGET_DELAY\"\n"
                            "if [ -n \"$out\" ] && [ -f \"$FAKE_WGET_REPLY\" ]; then cat "
                            "\"$FAKE_WGET_REPLY\" > \"$out\"; fi\n"
                            "exit 0\n");
        const char* path = getenv("PATH");
        saved_path = path ? path : "/usr/bin:/bin";
        setenv("PATH", (dir.path + ":" + saved_path).c_str(), 1);
        setenv("FAKE_LOG_DIR", dir.path.c_str(), 1);
        unsetenv("FAKE_WGET_REPLY");
        unsetenv("FAKE_WGET_DELAY");
    }
    ~fake_programs() {
        setenv("PATH", saved_path.c_str(), 1);
        unsetenv("FAKE_LOG_DIR");
        unsetenv("FAKE_WGET_REPLY");
        unsetenv("FAKE_WGET_DELAY");
    }

    void install(const std::string& name, const std::string& script) {
        write_file(dir / name, script);
        chmod((dir / name).c_str(), 0755);
    }

    // The argument lists of the program's runs, oldest first.
    std::vector<std::vector<std::string>> runs(const std::string& program) const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(program + ".run.", 0) == 0 && name.find(".tmp") == std::string::npos)
                files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
        std::vector<std::vector<std::string>> result;
        for (const std::string& f : files) {
            std::string bytes = read_file(f);
            std::vector<std::string> args;
            size_t start = 0;
            for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
                args.push_back(bytes.substr(start, end - start));
            result.push_back(args);
        }
        return result;
    }

    // Waits up to the time given for the program to have run n times.
    bool wait_for_runs(const std::string& program, size_t n, int seconds = 20) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (runs(program).size() < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};
