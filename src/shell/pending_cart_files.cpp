// Stand-ins for the status line and the application record, until the work that owns
// them lands.
#include "shell.h"

#include <cstring>

app_record app;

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
