// Stand-ins for the GUI pod and the packaged cartridge's title, until the start-up and
// the screen composition that own them land.
#include "shell.h"

tpod* qubi6_gui_pod = nullptr;

const char* get_embedded_cart_title() {
    return "";
}
