// The framework settings record and its defaults.
#include "tesk.h"

#include <cstring>
#include <sys/stat.h>

tconfig_record tconfig;
tconfig_record tconfig0;
tesk_load_config_hook tesk_load_config_func = nullptr;
tesk_save_config_hook tesk_save_config_func = nullptr;

void tesk_config_default() {
    memset(&tconfig, 0, sizeof tconfig);
    tconfig.sound_volume = 256;
    tconfig.music_volume = 256;
    tconfig.foreground_sleep_ms = 1;
    tconfig.background_sleep_ms = 10;
    tconfig.window_x = -1;
    tconfig.window_y = -1;
    tconfig.display = -1;
    tconfig.mix_buffer_size = 1024;
    tconfig.windib = -1;
    tconfig.fullscreen_method = 1;
    tconfig.pixel_perfect = -1;
    tconfig.keep_aspect = 1;
    tconfig.timeout = 30;
}

void tesk_set_load_config_func(tesk_load_config_hook hook) {
    tesk_load_config_func = hook;
}
void tesk_set_save_config_func(tesk_save_config_hook hook) {
    tesk_save_config_func = hook;
}
