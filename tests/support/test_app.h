// A stand-in application for test programs that link the framework without the shell.
#pragma once

#include <string>

// Each callback appends its name to this record, so tests can check the order of calls.
extern std::string test_app_calls;
// Frames after which the test application's update sets tesk_quit (0 = never).
extern int test_app_quit_after;
// When set, the update asks the framework to skip the frame.
extern bool test_app_skip_frames;
