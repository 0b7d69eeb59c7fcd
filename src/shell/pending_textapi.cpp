// Stand-in for the packaged cartridge's title, until the boot work that owns it lands.
#include "shell.h"

const char* get_embedded_cart_title() {
    return "";
}
