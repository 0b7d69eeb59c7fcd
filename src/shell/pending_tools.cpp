// Stand-in for the help pages that the help command calls, until they land.
#include "shell.h"

void print_help_topic(const char* word) {
    qubi_print_col("topic not found:", 13);
    qubi_print_col(word ? word : "", 6);
}
