// The player's entry point.
#include "tools.h"

int main(int argc, char** argv) {
    install_bbs_hooks();
    return qubi6_main(argc, argv);
}
