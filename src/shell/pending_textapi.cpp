// A stand-in for the packaged cartridge's title, until the start-up that owns it lands.
#include "shell.h"

const char* get_embedded_cart_title() {
    return "";
}
