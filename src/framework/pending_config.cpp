// Placeholders until "config.txt" reading and writing arrive.
#include "tesk.h"

void tesk_config_load() {}
void tesk_config_save() {}
char* tesk_fix_path_string(const char* text, char* output) {
    return output;
}
