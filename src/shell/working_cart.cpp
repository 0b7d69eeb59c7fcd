// The working cartridge: loading it by name variants, preparing a freshly read cartridge,
// the compatibility fixups, saving with its checks and messages, backups, quick save, the
// external-change test, and the GIF library's allocation arena.
#include "shell.h"
#include "host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Holds the working cartridge in qitem.cart and its file record in qstore: a file name, a hash
// taken right after loading, and a hash taken after the tab round trip or after the last save.
// Loading tries the given name and then its extension variants. prepare_loaded_cart then replaces
// the old cartridge, applies the version fixups and the sandboxed store patch, and resets the
// editor. Saving flattens includes, checks the compressed size, copies any other existing file at
// the target into a backup, and writes through write_file_replacing; detect_external_changes
// reloads the file and compares hashes. The GIF arena records each block so that gif_free_all can
// free them after a GIF is written.
cart_storage_record qstore;

// Case-insensitive substring test on a copy cut to 1023 characters, with a null path read as
// empty. Because the part may appear anywhere, "x.png.q6" counts as .png.
static bool name_has(const char* path, const char* part) {
    char lower[1024];
    tesk_strlcpy(lower, path ? path : "", sizeof lower);
    tesk_lowercase(lower);
    return strstr(lower, part) != nullptr;
}

// ---- loading ----

int32_t load_working_cart(const char* path) {
    if (!path) return 1;
    char tried[1024];
    tesk_strlcpy(tried, path, sizeof tried);
    // A code left by an earlier load must not stop this one.
    app.png_error = 0;
    qstate.cart_load_error = 0;
    qubi6_cart* cart = load_qubi6_cart_any_format(tried);
    // After a load ends with cart_load_error 1 or png_error CART_PNG_FUTURE, the other names are
    // not tried.
    auto future = [] { return qstate.cart_load_error == 1 || app.png_error == CART_PNG_FUTURE; };
    char with_extension[1024];
    inject_q6_extention(path, with_extension);
    // Tried in order, and only while nothing has loaded. On success, tried holds the name that
    // worked, and prepare_loaded_cart records it.
    const std::string variants[] = {with_extension, std::string(with_extension) + ".png",
                                    std::string(path) + ".png"};
    for (const std::string& name : variants) {
        if (cart || future()) break;
        tesk_strlcpy(tried, name.c_str(), sizeof tried);
        cart = load_qubi6_cart_any_format(tried);
    }
    if (!cart) return 1;
    prepare_loaded_cart(cart, tried);
    return 0;
}

// Rows 32–63 of the map decide which side owns the shared area. Any nonzero tile there copies the
// map into gfx; otherwise gfx is copied into the map.
void sync_shared_data_on_load(qubi6_cart* cart) {
    bool used = false;
    for (int32_t y = 32; y < 64 && !used; y++)
        for (int32_t x = 0; x < 128 && !used; x++)
            used = tesk_getpixel(cart->map, x, y) != 0;
    if (used)
        sync_shared_map_to_gfx(cart);
    else
        sync_shared_gfx_to_map(cart);
}

void prepare_loaded_cart(qubi6_cart* cart, const char* name) {
    if (!cart) return;
    // The old cartridge is destroyed unless the same object is being prepared again.
    if (qitem.cart != cart) tesk_destroy_qubi6_cart(qitem.cart);
    qitem.cart = cart;
    // Fixups come before syncing and hashing, so both hashes describe the fixed cartridge.
    apply_legacy_changes(cart);
    sync_shared_data_on_load(cart);
    hash_cart(cart, qstore.loaded_hash);
    // The code passes through the code tabs once, so that what runs and what is saved is
    // what the tabs hold.
    split_code_to_tabs();
    merge_code_from_tabs();
    // Taken after the round trip, so an untouched cartridge matches saved_hash.
    hash_cart(cart, qstore.saved_hash);
    if (name)
        tesk_strlcpy(qstore.file_name, name, sizeof qstore.file_name);
    else
        tesk_strlcpy(qstore.file_name, get_sandboxed_cstore_filename(qstore.saved_hash),
                     sizeof qstore.file_name);

    // Every cartridge is sandboxed: bytes it stored into itself come back from its store file.
    char store[1024];
    // The store file is looked up by saved_hash, that is, by the cartridge's content and not its
    // file name.
    tesk_strlcpy(store, get_sandboxed_cstore_filename(qstore.saved_hash), sizeof store);
    tesk_debugf("prepare_loaded_cart: looking for sandboxed cart patch: %s\n", store);
    qubi6_cart* patch = tesk_load_qubi6_cart(store);
    if (patch) {
        tesk_debugf("  found\n");
        // Byte a of the patch is copied only when bit a&7 of change_mask[a>>3] is set; address
        // 0x1003, for example, is tested at byte 0x200, bit 3.
        for (int32_t a = 0; a < 0x4300; a++)
            if (patch->change_mask[a >> 3] & (1 << (a & 7)))
                qubi6_poke(nullptr, cart, a, qubi6_peek(nullptr, patch, a));
        tesk_destroy_qubi6_cart(patch);
    } else {
        tesk_debugf("  not found\n");
    }

    // The editor starts on tab 0 with empty undo stacks, cursors at 0 and no selection in any tab.
    init_editor_state();
    set_code_tab(0);
    for (ttext* tab : code_tab) {
        if (!tab) continue;
        tesk_clear_undo_stack(tab->undo);
        tab->cursor = 0;
        tab->sel_start = tab->sel_end = -1;
    }
    update_window_title();
    // The run parameter is cleared unless a cartridge is running.
    if (!qstate.running) qstate.run_param[0] = 0;
}

// The title call of an early cartridge that relied on the first table helpers.
static const char legacy_api_trigger[] = "print(\"lantern hollow\", 36, 60)";

// The table helpers of the earliest consoles: tables that keep their own counts.
static const char legacy_api_text[] = R"(-------------------------------
-- legacy 0.1.1 api injected
-------------------------------
function _validate(t)
 if t._num == nil then
  local n = 0
  while t[n + 1] ~= nil do n = n + 1 end
  t._num = n t._max = n t._min = n + 1 t._ci = n
 end
end
function foreach(t, f)
 if t == nil then return end
 _validate(t)
 for i = 1, t._max do
  if t[i] ~= nil then t._ci = i f(t[i]) end
 end
end
function all(t)
 if t == nil then return function() end end
 _validate(t)
 local i = 0
 return function()
  while i < t._max do
   i = i + 1
   if t[i] ~= nil then t._ci = i return t[i] end
  end
 end
end
function add(t, v)
 if t == nil then return end
 _validate(t)
 local i = t._min
 while t[i] ~= nil and i <= t._max do i = i + 1 end
 t[i] = v
 if i > t._max then t._max = i end
 t._min = i + 1
 t._num = t._num + 1
 return v
end
function count(t)
 if t == nil then return 0 end
 _validate(t)
 return t._num
end
function del(t, v)
 if t == nil or v == nil then return end
 _validate(t)
 local i = nil
 if t._ci ~= nil and t[t._ci] == v then i = t._ci
 else
  for j = 1, t._max do
   if t[j] == v then i = j break end
  end
 end
 if i == nil then return end
 t[i] = nil
 if i < t._min then t._min = i end
 t._num = t._num - 1
end
nd = 0
)";

void apply_legacy_changes(qubi6_cart* cart) {
    // Runs once per cartridge object, including the disk copy made by detect_external_changes.
    if (!cart || cart->legacy_fixed) return;
    cart->legacy_fixed = 1;
    int32_t v = cart->cart_version;
    if (v >= 19 && v <= 23 && strstr(cart->code, "@@")) show_message("warning: possible deprecated @@", 3000);
    // A channel's length is 32×speed, with speed taken as at least 1. If channel 0 is not a
    // longest non-looping channel, the first of channels 1–3 that is swaps with it. For example,
    // if channel 0 is -1 and channel 2 plays a non-looping sfx of speed 16 (512), channels 0 and 2
    // swap. When every longest channel loops, the pattern is left as it is.
    if (v <= 4) {
        // Early songs ordered their channels differently: the longest non-looping channel
        // must come first, since it sets the pattern's length.
        for (int32_t p = 0; p < 64; p++) {
            int32_t* ids = cart->patterns[p].sfx;
            bool enabled[4], looping[4];
            int32_t length[4], longest = 0;
            for (int32_t k = 0; k < 4; k++) {
                enabled[k] = ids[k] >= 0 && ids[k] <= 63;
                const sfx_record* s = enabled[k] ? &cart->sfx[ids[k]] : nullptr;
                length[k] = s ? 32 * std::max(s->speed, 1) : 0;
                looping[k] = s && s->loop_start < s->loop_end;
                if (enabled[k]) longest = std::max(longest, length[k]);
            }
            auto leads = [&](int32_t k) { return enabled[k] && !looping[k] && length[k] == longest; };
            if (leads(0)) continue;
            for (int32_t a = 1; a < 4; a++)
                if (leads(a)) {
                    char text[64];
                    snprintf(text, sizeof text, "legacy: pat %d swap chan: %d %d", p, 0, a);
                    qubi_print(text);
                    std::swap(ids[0], ids[a]);
                    break;
                }
        }
        for (sfx_record& s : cart->sfx)
            for (sfx_note& n : s.notes)
                if (n.waveform == 6 && (n.volume == 6 || n.volume == 7)) n.volume = 5;
    }
    // The helpers are prepended only if the whole text, including its terminator, fits in
    // CART_CODE_SIZE; otherwise the code stays as it was, with no message.
    if (v <= 4 && strstr(cart->code, legacy_api_trigger)) {
        std::string code = std::string(legacy_api_text) + cart->code;
        if (code.size() < (size_t)CART_CODE_SIZE) {
            memcpy(cart->code, code.c_str(), code.size() + 1);
            qubi_print("legacy: 0.1.1 api injected");
        }
    }
    // Effect 1 at volume 0 is cleared only when no sfx shows any of the counted traits.
    if (v <= 10) {
        int32_t count = 0;
        for (const sfx_record& s : cart->sfx) {
            count += (s.loop_start > 63) + (s.loop_end > 63) + (s.editor_mode > 1);
            for (const sfx_note& n : s.notes)
                count += n.custom != 0;
        }
        if (count == 0)
            for (sfx_record& s : cart->sfx)
                for (sfx_note& n : s.notes)
                    if (n.effect == 1 && n.volume == 0) n.effect = 0;
    }
}

// ---- saving ----

cart_writer cart_writer_for_name(const char* path) {
    // .png is checked before .rom, and any other name gets the native writer.
    if (name_has(path, ".png")) return save_qubi6_cart_png;
    if (name_has(path, ".rom")) return save_qubi6_cart_rom;
    return tesk_save_qubi6_cart;
}

int32_t write_cart_replacing(qubi6_cart* cart, const char* path, cart_writer writer) {
    struct job {
        qubi6_cart* cart;
        cart_writer writer;
    } j{cart, writer};
    // The lambda captures nothing, so it converts to the plain function pointer that
    // write_file_replacing takes; the cartridge and writer travel through the context instead.
    auto write = [](const char* temporary, void* context) {
        auto* j = static_cast<job*>(context);
        return j->writer(j->cart, temporary);
    };
    return write_file_replacing(path, write, &j);
}

int32_t save_working_cart(const char* path) {
    qubi6_cart* cart = qitem.cart;
    if (!cart || !path) return 1;
    merge_code_from_tabs();
    map_deselect(qstate.map_dbmp);
    bool image = name_has(path, ".png") || name_has(path, ".rom");
    std::vector<char> flat(CART_FLAT_CODE_SIZE);
    // If flattening fails, .png and .rom saves fail, while other saves fall back to the
    // unflattened code.
    if (qubi6_flatten_includes(cart->code, flat.data())) {
        if (image) return 1;
        tesk_strlcpy(flat.data(), cart->code, flat.size());
    }
    int32_t length = (int32_t)strlen(flat.data());
    if (length > 65536) {
        qubi_print("program over size limit\n");
        return 1;
    }
    // One byte more than the source, as room for compress_mini's output.
    std::vector<uint8_t> packed((size_t)length + 1);
    int32_t packed_length = compress_mini(flat.data(), packed.data(), length);
    if (image) {
        if (packed_length > CART_CODE_AREA) {
            qubi_print_col("compressed code size too large\n", 8);
            qubi_print_2("%d / %d bytes", packed_length, CART_CODE_AREA);
            return 1;
        }
        if (name_has(path, ".png")) {
            // A missing label also counts as blank; otherwise the label is blank when every pixel
            // equals the top-left one.
            bool blank = true;
            if (cart->label)
                for (int32_t y = 0; y < 128 && blank; y++)
                    for (int32_t x = 0; x < 128 && blank; x++)
                        blank = tesk_getpixel(cart->label, x, y) == tesk_getpixel(cart->label, 0, 0);
            if (blank) {
                qubi_print_col("warning: label is blank", 9);
                qubi_print_col("run cart and ctrl-7 to capture", 10);
            }
        }
    } else if (packed_length > CART_CODE_AREA) {
        qubi_print_col("warning: compressed code too big", 9);
        qubi_print_col("to be exported or saved as png", 9);
        qubi_print_2("%d / %d bytes", packed_length, CART_CODE_AREA);
        qubi_print("(saving .q6 anyway)");
    }
    char name[1024];
    inject_q6_extention(path, name);
    // Overwriting a file other than the current one first copies that file into a dated backup.
    if (strcmp(name, qstore.file_name) != 0 && tesk_file_exists(name)) save_backup_ex(name, 1, 1);
    // Only a change in length counts as the includes having been flattened.
    bool changed = length != (int32_t)strlen(cart->code);
    if (image) tesk_strlcpy(cart->code, flat.data(), CART_CODE_SIZE);
    int32_t result = write_cart_replacing(cart, name, cart_writer_for_name(name));
    // The file name and saved_hash change only after a successful write.
    if (result == 0) {
        tesk_strlcpy(qstore.file_name, name, sizeof qstore.file_name);
        hash_cart(cart, qstore.saved_hash);
        if (changed) qubi_print_col("flattened #includes", 9);
    }
    return result;
}

// ---- backups ----

void backup_filename(const char* path, int32_t dated, char* out) {
    char folder[1024], base[1024], extension[1024];
    // An empty or null path is backed up as untitled.q6.
    tesk_split_filename(path && path[0] ? path : "untitled.q6", folder, base, extension);
    char name[1024] = "backup/";
    if (dated) {
        tdatetime now{};
        tesk_get_datetime(&now, 0);
        // Dated names look like backup/YYYYMMDD_HHMMSS_ followed by the base name and extension.
        snprintf(name, sizeof name, "backup/%4d%02d%02d_%02d%02d%02d_", now.year, now.month, now.day,
                 now.hour, now.minute, now.second);
    }
    size_t n = strlen(name);
    int written = snprintf(name + n, sizeof name - n, "%s%s", base, extension);
    // Cut short, the name would be another file's.
    if (written < 0 || (size_t)written >= sizeof name - n) {
        out[0] = 0;
        return;
    }
    tesk_prefix_with_appdata_path(name, out);
}

// Returns 0 on every path, failures included. An unbuildable name or an unreadable source does
// nothing.
int32_t save_backup_ex(const char* path, int32_t copy_file, int32_t dated) {
    char name[1024];
    backup_filename(path, dated, name);
    if (!name[0]) return 0;
    char folder[1024];
    tesk_prefix_with_appdata_path("backup", folder);
    tesk_mkdir(folder);
    if (copy_file) {
        tbuffer* in = tesk_fopen(path, "rb");
        if (!in) return 0;
        // At most 0x100000 bytes of the file are copied.
        std::vector<uint8_t> bytes(0x100000);
        size_t n = tesk_fread(bytes.data(), 1, bytes.size(), in);
        tesk_fclose(in);
        tbuffer* out = tesk_fopen(name, "wb");
        if (!out) return 0;
        tesk_fwrite(bytes.data(), 1, n, out);
        tesk_fclose(out);
        return 0;
    }
    // Without a copy, the working cartridge is written in the format that path's name selects.
    if (qitem.cart) cart_writer_for_name(path)(qitem.cart, name);
    return 0;
}

int32_t save_backup(const char* path, int32_t copy_file) {
    return save_backup_ex(path, copy_file, 1);
}

int32_t save_backup_on_run() {
    // Undated, so each run overwrites the same last_run.q6 backup.
    return save_backup_ex("last_run.q6", 0, 0);
}

// ---- quick save and change tests ----

void do_quick_save(int32_t to_console) {
    // Console mode prints the first text; otherwise the second text shows as a 1500 ms message.
    auto say = [to_console](const char* console, const char* status) {
        if (to_console)
            qubi_print(console);
        else
            show_message(status, 1500);
    };
    if (!qstore.file_name[0]) return say("please speficy a filename", "*** no filename. not saved! ***");
    char bbs[1024];
    tesk_prefix_with_appdata_path("bbs", bbs);
    // Names that contain the appdata bbs folder are refused.
    if (strstr(qstore.file_name, bbs))
        return say("can not overwrite bbs cart", "* can not overwrite bbs cart! *");
    if (save_working_cart(qstore.file_name)) return say("save failed", "**** save failed ****");
    char folder[1024], base[1024], extension[1024];
    tesk_split_filename(qstore.file_name, folder, base, extension);
    char root[1100];
    // The root path ends with "/": join it to the current folder without doubling it.
    size_t r = strlen(qstore.root_path);
    // With root "/carts/" and folder "games/", r goes from 7 to 6 and root becomes
    // "/carts/games/". A file in /carts/games/ is then reported without that prefix.
    if (r > 0 && qstore.root_path[r - 1] == '/') r--;
    snprintf(root, sizeof root, "%.*s/%s", (int)r, qstore.root_path, qstore.current_folder);
    const char* shown = folder;
    size_t n = strlen(root);
    if (strncmp(folder, root, n) == 0) shown = folder + n;
    char text[4096];
    if (to_console) {
        snprintf(text, sizeof text, "saved %s%s%s", shown, base, extension);
        qubi_print(text);
    } else {
        snprintf(text, sizeof text, "saved %s%s", base, extension);
        show_message(text, 1500);
    }
}

void do_quick_load() {}

// Returns 0 without a file name, without a working cartridge, or when the file fails to load. The
// disk copy gets the same fixups as a load, so its hash can be compared.
int32_t detect_external_changes() {
    if (!qstore.file_name[0] || !qitem.cart) return 0;
    qubi6_cart* disk = load_qubi6_cart_any_format(qstore.file_name);
    if (!disk) return 0;
    apply_legacy_changes(disk);
    sync_shared_data_on_load(disk);
    char disk_hash[41], working_hash[41];
    hash_cart(disk, disk_hash);
    hash_cart(qitem.cart, working_hash);
    tesk_destroy_qubi6_cart(disk);
    // A change counts as external only if the disk copy differs from the working cartridge, from
    // the last save and from the loaded state.
    return strcmp(disk_hash, working_hash) != 0 && strcmp(disk_hash, qstore.saved_hash) != 0 &&
           strcmp(disk_hash, qstore.loaded_hash) != 0;
}

int32_t detect_unsaved_changes() {
    return 0;
}

int32_t unsaved_changes_confirmation() {
    return 0;
}

// ---- hooks of reload and cstore ----

static qubi6_cart* working_cart() {
    return qitem.cart;
}

// Returns 1 on success and 0 otherwise, the reverse of save_working_cart.
static int32_t save_working_cart_for_cstore() {
    return qstore.file_name[0] && save_working_cart(qstore.file_name) == 0;
}

void install_working_cart_hooks() {
    working_cart_hook = working_cart;
    save_working_cart_hook = save_working_cart_for_cstore;
}

// ---- the GIF arena ----

void* freeable[GIF_FREEABLE_MAX];
// Runs parallel to freeable. mem_total grows with each request that passes the table check, even
// when calloc fails, and gif_free_all leaves it as it is.
size_t freeable_size[GIF_FREEABLE_MAX];
int32_t freeables = 0;
int64_t mem_total = 0;

void* gif_malloc(size_t size) {
    // Past the table nothing is handed out: a block that gif_free_all cannot reach would
    // be lost, so the capture sees a failed allocation instead.
    if (freeables >= GIF_FREEABLE_MAX) return nullptr;
    mem_total += (int64_t)size;
    // Blocks are zero-filled, and a request for 0 bytes gets 1, so success returns a real block.
    void* block = calloc(1, size ? size : 1);
    if (!block) return nullptr;
    freeable[freeables] = block;
    freeable_size[freeables] = size;
    freeables++;
    return block;
}

// Frees in reverse order and returns the count to 0, so the next GIF starts with an empty table.
void gif_free_all() {
    while (freeables > 0) {
        freeables--;
        free(freeable[freeables]);
        freeable[freeables] = nullptr;
    }
}
