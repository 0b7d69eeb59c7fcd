// Stand-in for the desktop opener, until the host's launch work lands: it only logs what
// it was asked to open.
#include "host.h"

void tesk_launch_html(const char* target) {
    tesk_debugf("launch (not available yet): [%s]\n", target ? target : "");
}
