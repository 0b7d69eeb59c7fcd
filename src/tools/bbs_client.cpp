// The bulletin-board client: ids and their cache paths under bbs/ in the data folder, the
// queries, starting and cancelling the one download at a time, the worker thread's body,
// information replies (".nfo") with the update check, the browser's reaction to a
// finished download, and its update of an entry to a newer version.
#include "host.h"
#include "tools.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

// Both buffers are shared results: each call of get_bbs_cart_filename_ex or get_bbs_cart_url
// overwrites its buffer, so callers that keep a path copy it first, as download_bbs_cart does.
char bbl_filename[1024];
char bbr_filename[1024];

namespace {

// Display time, in milliseconds, for every message shown here.
constexpr int32_t MESSAGE_MS = 1500;

// An empty text counts as all digits. is_bbs_id refuses empty ids before this is asked.
bool all_digits(const char* text) {
    for (const char* p = text; *p; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// "%s" formatting that reports a result cut short (out is then empty).
template <typename... Args> bool format(char* out, size_t size, const char* pattern, Args... args) {
    // size must be above 0, because out[0] is written on failure. A result needing 12 characters
    // in a 10-byte buffer leaves out empty and returns false.
    int n = snprintf(out, size, pattern, args...);
    if (n >= 0 && (size_t)n < size) return true;
    out[0] = 0;
    return false;
}

bool contains_nocase(const char* text, const char* word) {
    return tesk_strcasestr(const_cast<char*>(text), word) != nullptr;
}

// A number read as "%d" would, without its undefined behaviour out of range (0 when none).
int32_t read_int(const char* text) {
    long v = strtol(text, nullptr, 10);
    // Values beyond int32_t are clamped: "99999999999" gives INT32_MAX. Text with no leading
    // number gives 0.
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

// The server's address, or null when none is set: then nothing can be fetched.
const char* server() {
    return app.bbs_server[0] ? app.bbs_server : nullptr;
}

// Starts the worker for the request now in app.download. 0 started or failed at once, 1
// dropped because a download runs.
int32_t start_download(const char* url, const char* local_file, const char* copy_to, int32_t kind) {
    // Any nonzero state counts as running, so a finished result not yet handled also blocks a new
    // request.
    if (get_download_state() != 0) return 1;
    download_state_record& d = app.download;
    tesk_strlcpy(d.url, url, sizeof d.url);
    tesk_strlcpy(d.local_file, local_file, sizeof d.local_file);
    tesk_strlcpy(d.copy_to, copy_to, sizeof d.copy_to);
    d.start_ms = tesk_get_time();
    d.kind = kind;
    // The returned number names this download. The worker carries it, so a result that belongs to
    // a superseded download can be told apart from the current one.
    uint32_t number = begin_download_state(kind == 1 ? -1 : 1);
    // The previous worker is destroyed before the new one is started.
    tesk_destroy_thread(d.worker_thread);
    d.worker_thread = nullptr;
    anim_t = tesk_get_time();
    // An empty URL (no server, or a formatted URL that did not fit) or an empty target ends the
    // download as failed (state 3) without starting a thread.
    if (!url[0] || !local_file[0]) {
        tesk_debugf("could not connect to bbs: %s\n",
                    server() ? "the request does not fit" : "no bbs_server set");
        set_download_state(3);
        return 0;
    }
    // The worker gets its own heap copy of the request, owns it and frees it.
    auto* request = static_cast<download_request*>(tesk_malloc(sizeof(download_request)));
    if (request) {
        request->number = number;
        tesk_strlcpy(request->url, url, sizeof request->url);
        tesk_strlcpy(request->local_file, local_file, sizeof request->local_file);
        d.worker_thread = tesk_create_thread(download_worker, request);
    }
    // Covers both a failed allocation and a thread that could not start; either way the state
    // becomes failed.
    if (!d.worker_thread) {
        tesk_free(request);
        set_download_state(3);
    }
    return 0;
}

// The file at path, as the worker judges it under the final name: present, and for a
// ".png" name an image that decodes. Read with plain files and a stream record of its own:
// the framework's open and close consult the virtual disk, which belongs to the main thread.
bool file_ok(const char* path, const char* name) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    bool ok = true;
    // Only names containing ".png" are decoded; any other file passes once it opens.
    if (contains_nocase(name, ".png")) {
        std::vector<uint8_t> bytes;
        uint8_t block[65536];
        // Reading stops once the limit is passed, and the length handed over is capped one byte
        // past the limit. An oversized file therefore reaches the decoder at that length, not at
        // its full size.
        for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0 && bytes.size() <= PNG_MAX_FILE_SIZE;)
            bytes.insert(bytes.end(), block, block + n);
        tbuffer stream{};
        stream.type = TBUFFER_MEMORY;
        stream.data = bytes.data();
        stream.length = (int32_t)std::min<size_t>(bytes.size(), PNG_MAX_FILE_SIZE + 1);
        tbitmap* image = tesk_load_png_from_file(&stream);
        ok = image != nullptr;
        tesk_destroy_bitmap(image);
    }
    fclose(f);
    return ok;
}

// The browser's list whose name the page's file name holds (the last one wins), or -1.
int32_t list_of_page(const char* path) {
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    int32_t found = -1;
    // Starts at list 1 and stays within both the list count and the array. Because the last match
    // wins, "temp_new__.pip.png" goes to a list named "new" if that is the last name it contains.
    for (int32_t i = 1; i < trovia_lists && i < TROVIA_LISTS_MAX; i++)
        if (trovia_list[i].name && strstr(base, trovia_list[i].name)) found = i;
    return found;
}

void finish_page(const char* path) {
    int32_t i = list_of_page(path);
    if (i < 0) return;
    // download_list gives "__" to every page after the first, and a value of 1 is passed for those
    // pages.
    bool later_page = strstr(path, "__") != nullptr;
    if (populate_trovia_list_from_png_file(&trovia_list[i], path, later_page ? 1 : 0) != 0) {
        show_message("could not connect to bbs", MESSAGE_MS);
    } else {
        // copy_to is only set for a first page, which is then kept under its lasting name.
        if (app.download.copy_to[0]) copy_file_replacing(path, app.download.copy_to);
        trovia_list_record& shown = trovia_list[list_index];
        if (!later_page && shown.count >= 2) shown.selection = 1;
    }
    // The shown list's selection is clamped whether or not the page loaded; with no items it lands
    // on 0.
    trovia_list_record& shown = trovia_list[list_index];
    if (shown.selection > shown.count - 1) shown.selection = shown.count - 1;
    if (shown.selection < 0) shown.selection = 0;
    selected_t = tesk_get_time();
}

} // namespace

// ---- ids and paths ----

int32_t is_bbs_id(const char* id) {
    // Only ASCII letters, digits, '_' and '-' are accepted, so an id can add no '/' or '.' to the
    // paths built from it.
    if (!id || !id[0]) return 0;
    for (const char* p = id; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
        if (!ok) return 0;
    }
    return 1;
}

int32_t bbs_cart_path(const char* id, int32_t info, char* out, size_t size) {
    if (!out || size == 0) return 1;
    out[0] = 0;
    if (!is_bbs_id(id)) return 1;
    bool ok;
    // Digit-only ids go into folders of 10000 each: "123456" gives "bbs/12/123456.q6.png", or
    // "bbs/12/temp-123456.nfo" for info. Other ids go into bbs/carts.
    if (all_digits(id)) {
        // Read as a number; one too large for it is no id of the board.
        char* end;
        long long n = strtoll(id, &end, 10);
        if (n > INT32_MAX || strlen(id) > 12) return 1;
        ok = info ? format(out, size, "bbs/%d/temp-%d.nfo", (int)(n / 10000), (int)n)
                  : format(out, size, "bbs/%d/%d.q6.png", (int)(n / 10000), (int)n);
    } else {
        ok = info ? format(out, size, "bbs/carts/temp-%s.nfo", id)
                  : format(out, size, "bbs/carts/%s.q6.png", id);
    }
    // 0 means out holds the path; 1 means the id was refused or the path did not fit, and out is
    // then empty.
    return ok ? 0 : 1;
}

const char* get_bbs_cart_filename_ex(const char* id, int32_t info) {
    bbl_filename[0] = 0;
    if (!id || !id[0]) return bbl_filename;
    char name[1024];
    if (bbs_cart_path(id, info, name, sizeof name)) {
        tesk_debugf("bbs: refused the id [%.64s]\n", id);
        return bbl_filename;
    }
    char folder[1024];
    // The path is built twice because the first copy is cut at its last '/' to make the folder.
    // Both formats contain a '/', so strrchr always finds one.
    tesk_mkdir(tesk_prefix_with_appdata_path("bbs", folder));
    *strrchr(name, '/') = 0;
    tesk_mkdir(tesk_prefix_with_appdata_path(name, folder));
    bbs_cart_path(id, info, name, sizeof name);
    tesk_prefix_with_appdata_path(name, bbl_filename);
    return bbl_filename;
}

const char* get_bbs_cart_filename(const char* id) {
    return get_bbs_cart_filename_ex(id, 0);
}

const char* get_bbs_cart_filename_nfo(const char* id) {
    return get_bbs_cart_filename_ex(id, 1);
}

const char* get_bbs_cart_filename_legacy(int32_t n, int32_t info) {
    char id[16];
    // A negative number becomes the id "0".
    snprintf(id, sizeof id, "%u", (unsigned)(n < 0 ? 0 : n));
    return get_bbs_cart_filename_ex(id, info);
}

const char* get_bbs_cart_url(const char* server_address, const char* id) {
    bbr_filename[0] = 0;
    // Ids shorter than 2 characters are refused, and an empty string is returned.
    if (!server_address || !id || strlen(id) < 2 || !is_bbs_id(id)) return bbr_filename;
    format(bbr_filename, sizeof bbr_filename, "%s/bbs/get_cart.php?cat=7&play_src=%d&lid=%s", server_address,
           (int)app.download_source, id);
    return bbr_filename;
}

// ---- downloads ----

void download_file(const char* url, const char* local_file, int32_t kind) {
    // A null is passed on as an empty string, which start_download records as a failed download.
    start_download(url ? url : "", local_file ? local_file : "", "", kind);
}

void download_list(const char* name, const char* query, int32_t start) {
    if (!is_bbs_id(name)) {
        tesk_debugf("bbs: refused the list name [%.64s]\n", name ? name : "");
        return;
    }
    char folder[1024], target[1024], copy_to[1024] = "", file[1024];
    tesk_mkdir(tesk_prefix_with_appdata_path("bbs", folder));
    // The first page is fetched under a temporary name, and on success finish_page copies it to
    // bbs/<name>.pip.png. Later pages use the "__" name and are not copied.
    if (start == 0) {
        format(file, sizeof file, "bbs/temp_%s.pip.png", name);
        tesk_prefix_with_appdata_path(file, target);
        format(file, sizeof file, "bbs/%s.pip.png", name);
        tesk_prefix_with_appdata_path(file, copy_to);
    } else {
        format(file, sizeof file, "bbs/temp_%s__.pip.png", name);
        tesk_prefix_with_appdata_path(file, target);
    }
    char url[1024] = "";
    // Without a server the URL stays empty and the download fails at once.
    if (server())
        format(url, sizeof url, "%s/bbs/cpost_lister3.php?max=32&start_index=%d&%s&version=%s%c&cfil=%d",
               server(), (int)start, query ? query : "", BBS_VERSION_TEXT, get_platform_char(),
               (int)app.trovia_filter);
    start_download(url, target, copy_to, 0);
}

void download_bbs_cart(const char* id) {
    if (!id || strlen(id) < 2 || !is_bbs_id(id)) {
        cancel_download("download failed");
        return;
    }
    char url[1024] = "";
    if (server()) tesk_strlcpy(url, get_bbs_cart_url(server(), id), sizeof url);
    char target[1024];
    // A refused id leaves the target empty, which start_download treats as a failure.
    tesk_strlcpy(target, get_bbs_cart_filename(id), sizeof target);
    start_download(url, target, "", 0);
}

int32_t download_bbs_cart_nfo(const char* id, int32_t kind) {
    // Returns 1 only for an invalid id. The URL uses the id without its version, while the local
    // file uses the whole id.
    if (!id || strlen(id) < 2 || !is_bbs_id(id)) return 1;
    char url[1024] = "";
    if (server())
        format(url, sizeof url, "%s/bbs/cpost_lister3.php?nfo=1&version=%s%c&lid=%s", server(),
               BBS_VERSION_TEXT, get_platform_char(), strip_lid_version(id));
    char target[1024];
    tesk_strlcpy(target, get_bbs_cart_filename_nfo(id), sizeof target);
    start_download(url, target, "", kind);
    return 0;
}

void cancel_download(const char* message) {
    forget_download();
    if (message) show_message(message, MESSAGE_MS);
    // Also clears downloading_bbs_cart, so the browser no longer waits for a cartridge.
    downloading_bbs_cart = 0;
}

int download_worker(void* data) {
    auto* request = static_cast<download_request*>(data);
    if (!request) return 1;
    char part[1100];
    // The number in the part file's name keeps two downloads of one target from writing the same
    // file.
    bool named = format(part, sizeof part, "%s.%u.part", request->local_file, (unsigned)request->number);
    if (named) tesk_wget(request->url, part);
    int result = 0;
    // A superseded download records no state and returns 1.
    if (!download_is_current(request->number)) {
        result = 1;
    } else {
        // State 2 only when the part file is present and passes file_ok under the final name;
        // otherwise state 3.
        int32_t state = named && file_ok(part, request->local_file) ? 2 : 3;
        // Asked again at the last moment: a cancelled download leaves no file behind.
        if (state == 2 && (!download_is_current(request->number) || rename(part, request->local_file) != 0))
            state = 3;
        finish_download_state(request->number, state);
    }
    // Gone after a rename; otherwise nothing of it is kept.
    if (named) remove(part);
    tesk_free(request);
    return result;
}

int32_t check_bbs_file_ok(const char* path) {
    // Returns 1 when the file passes file_ok judged by its own path, 0 otherwise or for a null
    // path.
    return path && file_ok(path, path) ? 1 : 0;
}

void dl_on_load(const char* file) {
    // Records the result for the current download number: 2 when the file checks out, else 3.
    finish_download_state(get_download_number(), check_bbs_file_ok(file) ? 2 : 3);
}

void dl_on_error(const char*) {
    finish_download_state(get_download_number(), 3);
}

int32_t copy_file_replacing(const char* source, const char* destination) {
    char part[1100];
    // Copies to "<destination>.part" first and renames afterwards, so the destination never holds
    // a partial copy. Returns the copy's result, or 2 for bad arguments or a failed rename; on
    // failure the part file is removed.
    if (!source || !destination || !format(part, sizeof part, "%s.part", destination)) return 2;
    int32_t result = tesk_copy_file(source, part);
    if (result == 0 && rename(part, destination) != 0) result = 2;
    if (result != 0) remove(part);
    return result;
}

const char* cart_read_error_text(int32_t code) {
    switch (code) {
    case CART_PNG_NOT_PNG: return "could not connect to bbs";
    case CART_PNG_NO_FILE: return "could not load";
    case CART_PNG_FUTURE: return "future version. please update!";
    case CART_PNG_CORRUPTED: return "cartridge data is corrupted";
    case CART_PNG_WRONG_SIZE: return "wrong size for a qubi-6 cart";
    // Codes not listed give null, and the caller then shows no message.
    default: return nullptr;
    }
}

// ---- information replies ----

int32_t check_cart_update_nfo(const char* path) {
    tdict* table = path ? tesk_load_stable_config(path) : nullptr;
    if (!table) return 0;
    char lid[128];
    tesk_strlcpy(lid, tesk_sts(table, "lid", 0), sizeof lid);
    tesk_destroy_stable(table);
    // An id shorter than 2 characters means the reply names no cartridge.
    if (strlen(lid) < 2) return 0;
    char fresh[1024];
    tesk_strlcpy(fresh, get_bbs_cart_filename(lid), sizeof fresh);
    // Only checked in overlay mode 2, and not while a run-chain label is set.
    if (!fresh[0] || qstate.overlay_mode != 2) return 0;
    const char* label = get_run_chain_label();
    if (label && label[0]) return 0;
    const char* running = qstore.file_name;
    // The running file is already the newest version.
    if (!strcmp(fresh, running)) return 0;
    // The same id with another version suffix.
    const char* dash = strrchr(fresh, '-');
    // Compares the paths up to the last '-', so that "foo-3.q6.png" against a running
    // "foo-2.q6.png" sets the update flag.
    size_t length = dash ? (size_t)(dash - fresh) : 0;
    if (strncmp(fresh, running, length)) return 0;
    app.cart_update_available = 1;
    return 1;
}

void set_item_from_nfo(trovia_item* entry, const tdict* table) {
    if (!entry || !table) return;
    // The label is freed before the memset, so no bitmap is leaked or left dangling. The memset
    // also clears every field the reply does not set.
    tesk_destroy_bitmap(entry->label);
    memset(entry, 0, sizeof *entry);
    tesk_strlcpy(entry->title, tesk_sts(table, "title", 0), sizeof entry->title);
    tesk_strlcpy(entry->author, tesk_sts(table, "author", 0), sizeof entry->author);
    tesk_strlcpy(entry->lid, tesk_sts(table, "lid", 0), sizeof entry->lid);
    tesk_strlcpy(entry->mid, tesk_sts(table, "mid", 0), sizeof entry->mid);
    entry->catsub = read_int(tesk_sts(table, "catsub", 0));
    entry->kind = 1;
    sanitise_trovia_item(entry);
}

void set_running_item_from_nfo(const tdict* table) {
    set_item_from_nfo(&running_item, table);
}

int32_t read_cart_nfo(const char* path, trovia_item* entry) {
    tdict* table = path && entry ? tesk_load_stable_config(path) : nullptr;
    if (!table) return 1;
    // The reply is built in a separate item, so entry stays untouched unless the reply names a
    // valid id; on failure 1 is returned.
    trovia_item fresh{};
    set_item_from_nfo(&fresh, table);
    tesk_destroy_stable(table);
    // A reply naming no cartridge (an error page, say) would blank the entry, and with it a
    // favourite, for good.
    if (strlen(fresh.lid) < 2 || !is_bbs_id(fresh.lid)) return 1;
    // The old label is freed before the whole entry is replaced, and the icon is computed again
    // for the new contents.
    tesk_destroy_bitmap(entry->label);
    *entry = fresh;
    entry->icon = get_icon_for_item(entry);
    return 0;
}

// ---- the browser's side ----

void update_trovia_download() {
    int32_t state = get_download_state();
    int64_t elapsed = (int64_t)tesk_get_time() - app.download.start_ms;
    // Only a running download (state 1) times out, after tconfig.timeout seconds.
    if (state == 1 && elapsed > (int64_t)tconfig.timeout * 1000) {
        cancel_download("timeout");
        return;
    }
    // Results are held back until 500 ms after the start: a failure at 200 ms is shown at 500 ms.
    if (elapsed < 500) return;
    if (state == 3) {
        set_download_state(0);
        show_message("could not connect to bbs.", MESSAGE_MS);
        return;
    }
    if (state != 2) return;
    // The state is reset before the result is acted on, so each result is handled once.
    set_download_state(0);
    const char* path = app.download.local_file;
    // The result is dispatched by file name: list pages, information replies, then cartridges.
    // ".pip" is matched with case; the other two are matched without.
    if (strstr(path, ".pip")) {
        finish_page(path);
    } else if (contains_nocase(path, ".nfo")) {
        check_cart_update_nfo(path);
    } else if (contains_nocase(path, ".q6.png")) {
        qubi6_cart* cart = load_qubi6_cart_png(path);
        if (cart) {
            prepare_loaded_cart(cart, path);
        } else if (const char* text = cart_read_error_text(app.png_error)) {
            show_message(text, MESSAGE_MS);
        }
    }
}

void trovia_update_cartridge_to_newer_version() {
    trovia_list_record* list = current_trovia_list();
    // Returns without effect when nothing is selected, or when the downloaded reply names no
    // cartridge.
    if (!list->items || list->selection < 0 || list->selection >= list->count) return;
    if (read_cart_nfo(app.download.local_file, &list->items[list->selection]) != 0) return;
    // Favourites are saved at once, because the entry now names the newer version.
    if (list_index == LIST_FAVOURITES) save_trovia_favourites();
    suspend_program();
    app.suspend_marker = 2;
    action_current_trovia_item();
}
