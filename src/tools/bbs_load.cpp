// The main loop's reaction to a download made for the console (a cartridge or its
// information reply): time-out and cancel, then the finished file loaded as the working
// cartridge, with the console's messages and result codes.
#include "tools.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t KEY_ESCAPE = 41;
constexpr int32_t PAUSE_BUTTON = 6;
constexpr int32_t SHOW_MS = 1900;

// The title of the cartridge fetched after its information reply, and its file: printed
// when that file has loaded.
char fetched_title[128];
char fetched_file[1024];

// Console page text: only while no cartridge runs.
void print_line(const char* text, int32_t colour = 6) {
    if (!qstate.running_cart) qubi_print_col(text, colour);
}

// A line that takes the place of the progress line above it.
void print_replacing(const char* text) {
    if (qstate.running_cart) return;
    qstate.draw_state[DS_CURSOR_Y] -= 6;
    qubi_print(text);
}

void show_or_print(const char* text) {
    if (qstate.running_cart)
        show_message(text, SHOW_MS);
    else
        qubi_print(text);
}

void report_loaded(const char* id, const char* title) {
    if (!qstate.running_cart || qstate.exec_mode) {
        print_replacing("downloading.. ok");
        print_line(title, 14);
        char line[256];
        snprintf(line, sizeof line, "loaded #%s (%d chars)", id,
                 qitem.cart && qitem.cart->code ? (int)strlen(qitem.cart->code) : 0);
        print_line(line);
    } else {
        run_chain_confirm_pending();
        qstate.pending_command = MACHINE_CMD_RUN_CART;
        qstate.load_wait = 20;
    }
}

// The information reply's table: the fresh reply when it names a cartridge (it is then
// kept under its final name) or says it has none ("catsub" 0), else the reply kept from
// before. Null when neither reads.
tdict* read_information(const char* path) {
    char final_name[1024];
    tesk_strlcpy(final_name, path, sizeof final_name);
    if (char* temp = strstr(final_name, "/temp-")) memmove(temp + 1, temp + 6, strlen(temp + 6) + 1);
    tdict* table = tesk_load_stable_config(path);
    if (table && strlen(tesk_sts(table, "lid", 0)) > 1) {
        if (strcmp(final_name, path)) copy_file_replacing(path, final_name);
        return table;
    }
    if (table && !strcmp(tesk_sts(table, "catsub", 0), "0")) return table;
    tesk_destroy_stable(table);
    return tesk_load_stable_config(final_name);
}

void finish_information(const char* path) {
    tdict* table = read_information(path);
    if (!table) {
        print_line("could not connect to bbs");
        run_chain_cancel_pending();
        app.download_result = -3;
        return;
    }
    char lid[128];
    tesk_strlcpy(lid, tesk_sts(table, "lid", 0), sizeof lid);
    if (strlen(lid) > 1) {
        char cart_file[1024];
        tesk_strlcpy(cart_file, get_bbs_cart_filename(lid), sizeof cart_file);
        int32_t failed = load_working_cart(cart_file);
        set_running_item_from_nfo(table);
        if (failed) {
            download_bbs_cart(lid);
            tesk_strlcpy(fetched_file, cart_file, sizeof fetched_file);
            tesk_strlcpy(fetched_title, tesk_sts(table, "title", 0), sizeof fetched_title);
            sanitise_title_string(fetched_title);
        } else {
            app.download_result = 5;
            report_loaded(lid, running_item.title);
        }
    } else {
        if (strcmp(tesk_sts(table, "catsub", 0), "0")) {
            show_or_print("could not fetch cart");
            app.download_result = 254;
        } else {
            print_line("could not find cart");
            app.download_result = 255;
        }
        run_chain_cancel_pending();
        qstate.load_wait = 0;
    }
    qstate.spinner_frames = 0;
    tesk_destroy_stable(table);
}

void finish_cartridge(const char* path) {
    qubi6_cart* cart = load_qubi6_cart_png(path);
    if (cart) {
        prepare_loaded_cart(cart, path);
        app.download_result = 6;
        char id[1024];
        tesk_strlcpy(id, get_lid_from_filename(path), sizeof id);
        report_loaded(id, strcmp(fetched_file, path) ? "" : fetched_title);
        return;
    }
    app.download_read_error = app.png_error;
    app.download_result = -10 - app.png_error;
    const char* text = cart_read_error_text(app.png_error);
    if (text && app.png_error != CART_PNG_WRONG_SIZE) show_message(text, SHOW_MS);
}

} // namespace

void update_load_download() {
    int32_t state = get_download_state();
    int64_t elapsed = (int64_t)tesk_get_time() - app.download.start_ms;
    if (state == 1 && elapsed > (int64_t)tconfig.timeout * 1000) {
        cancel_download(nullptr);
        run_chain_cancel_pending();
        print_replacing("download timed out");
        if (get_download_state() == 0) return;
    }
    button_state_record& buttons = qstate.button_state;
    if (teskkey[KEY_ESCAPE] || (qstate.running_cart && buttons.pressed[0][PAUSE_BUTTON])) {
        cancel_download(nullptr);
        run_chain_cancel_pending();
        print_replacing("downloading.. cancelled");
        buttons.pressed[0][PAUSE_BUTTON] = 0;
        buttons.down[0][PAUSE_BUTTON] = 0;
        buttons.blocked[0][PAUSE_BUTTON] = 1;
        return;
    }
    if (state == 2) {
        set_download_state(0);
        char path[1024];
        tesk_strlcpy(path, app.download.local_file, sizeof path);
        if (strstr(path, ".nfo")) {
            if (app.download.kind == 1)
                check_cart_update_nfo(path);
            else
                finish_information(path);
        } else {
            finish_cartridge(path);
        }
    } else if (state == 3) {
        set_download_state(0);
        app.download_result = -3;
        run_chain_cancel_pending();
        show_or_print("download failed");
    }
}

void install_bbs_hooks() {
    update_load_download_hook = update_load_download;
}
