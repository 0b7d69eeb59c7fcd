// Stand-in for the packaged cartridge's title, until the screen composition that owns it
// lands.
#include "shell.h"

const char* get_embedded_cart_title() {
    return "";
}
