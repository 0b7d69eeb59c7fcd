// Stand-ins for the small helpers the cartridge files lean on, until the work that owns
// them lands.
#include "shell.h"

char get_platform_char() {
#ifdef __APPLE__
    return 'm';
#else
    return 'r';
#endif
}
