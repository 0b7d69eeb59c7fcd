// The run chain: a stack of breadcrumbs left by loads from a running cartridge, so that
// the pause menu or the cartridge can go back to the cartridge it came from with the run
// parameter that cartridge had.
#include "console.h"

run_chain_item run_chain[RUN_CHAIN_SLOTS];
int32_t run_chain_items;
int32_t (*load_working_cart_hook)(const char* path) = nullptr;
void (*close_pause_menu_hook)() = nullptr;

namespace {

run_chain_item* newest() {
    return run_chain_items > 0 ? &run_chain[run_chain_items - 1] : nullptr;
}

} // namespace

void add_run_chain_item(const char* file_name, const char* label, int32_t pending) {
    if (run_chain_items >= RUN_CHAIN_MAX_ITEMS) return;
    run_chain_item& item = run_chain[run_chain_items];
    tesk_strlcpy(item.file_name, file_name ? file_name : "", sizeof item.file_name);
    tesk_strlcpy(item.label, label ? label : "", sizeof item.label);
    tesk_strlcpy(item.param_str, qstate.run_param, sizeof item.param_str);
    item.pending = pending;
    run_chain_items++;
}

void reset_run_chain() {
    run_chain_items = 0;
    // A new chain announces the devkit input again.
    qstate.devkit_message_shown = 0;
}

int32_t pop_run_chain() {
    if (run_chain_items > 0) run_chain_items--;
    return run_chain_items;
}

const char* get_run_chain_label() {
    return newest() ? newest()->label : nullptr;
}

const char* get_run_chain_filename() {
    return newest() ? newest()->file_name : nullptr;
}

const char* get_run_chain_param_str() {
    return newest() ? newest()->param_str : nullptr;
}

void run_chain_cancel_pending() {
    if (newest() && newest()->pending) run_chain_items--;
}

void run_chain_confirm_pending() {
    if (newest() && newest()->pending) newest()->pending = 0;
}

void follow_current_breadcrumb() {
    run_chain_item* item = newest();
    if (!item) return;
    if (load_working_cart_hook) load_working_cart_hook(item->file_name);
    qstate.pending_command = MACHINE_CMD_RUN_CART;
    tesk_strlcpy(qstate.pending_run_param, item->param_str, sizeof qstate.pending_run_param);
    qstate.load_wait = 20;
    run_chain_items--;
    if (close_pause_menu_hook) close_pause_menu_hook();
}
