// Stand-in for the status line, until the work that owns it lands.
#include "shell.h"

#include <cstring>

void show_message(const char* text, int32_t milliseconds) {
    tesk_debugf("%s\n", text);
}

char get_platform_char() {
#ifdef __APPLE__
    return 'm';
#else
    return 'r';
#endif
}
