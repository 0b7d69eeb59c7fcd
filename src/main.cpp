// The player's entry point.
#include "shell.h"

int main(int argc, char** argv) {
    return qubi6_main(argc, argv);
}
