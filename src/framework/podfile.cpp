// The pod file format: chunks of a tag and a length, read and written item by item, with
// LZ4-compressed bulk data under lower-case tags. Pod files travel between users, so the
// reader treats every count and length as untrusted and ends the pod rather than read past
// what the stream holds.
#include "tesk.h"

#include <lz4.h>
#include <lz4hc.h>
#include <sys/stat.h>

#include <cstring>

static tesk_load_item_hook tesk_load_item_func = nullptr;
static tesk_save_item_hook tesk_save_item_func = nullptr;

void tesk_set_load_item_func(tesk_load_item_hook hook) {
    tesk_load_item_func = hook;
}
void tesk_set_save_item_func(tesk_save_item_hook hook) {
    tesk_save_item_func = hook;
}

static constexpr uint32_t tag(const char (&t)[5]) {
    return (uint32_t)(uint8_t)t[0] | (uint32_t)(uint8_t)t[1] << 8 | (uint32_t)(uint8_t)t[2] << 16 |
           (uint32_t)(uint8_t)t[3] << 24;
}
static constexpr uint32_t LOWER = 0x20; // set in the first byte: bulk data is compressed

static constexpr uint32_t TAG_TPOD = tag("TPOD"), TAG_TNOP = tag("TNOP"), TAG_TBMP = tag("TBMP"),
                          TAG_TVMP = tag("TVMP"), TAG_TPAL = tag("TPAL"), TAG_TMAT = tag("TMAT"),
                          TAG_TSND = tag("TSND"), TAG_TMOD = tag("TMOD"), TAG_TANI = tag("TANI"),
                          TAG_TSYN = tag("TSYN"), TAG_TFIL = tag("TFIL");

// ---- reading helpers ----

static int64_t bytes_left(tbuffer* s) {
    if (s->type == TBUFFER_MEMORY) return s->length > s->position ? s->length - s->position : 0;
    if (s->type != TBUFFER_FILE || !s->file) return 0;
    struct stat st;
    long at = ftell(s->file);
    if (at < 0 || fstat(fileno(s->file), &st) != 0) return 0;
    return st.st_size > at ? (int64_t)st.st_size - at : 0;
}

// Moves forward by n bytes; false (and nothing moved) when fewer are left.
static bool skip(tbuffer* s, int64_t n) {
    if (n < 0 || n > bytes_left(s)) return false;
    while (n > 0) {
        int32_t step = n > 0x40000000 ? 0x40000000 : (int32_t)n;
        tesk_fseek(s, step, 1);
        n -= step;
    }
    return true;
}

static bool read_exact(tbuffer* s, void* destination, int64_t n) {
    if (n < 0 || n > bytes_left(s)) return false;
    return n == 0 || tesk_fread(destination, 1, (size_t)n, s) == (size_t)n;
}

uint32_t tesk_fwrite_lz4(const void* data, uint32_t length, tbuffer* stream) {
    uint32_t bound = length > 0x7E000000 ? 0 : length + length / 255 + 16;
    auto* block = static_cast<char*>(tesk_malloc(bound));
    int size = 0;
    if (block && bound > 0)
        size = LZ4_compress_HC(static_cast<const char*>(data), block, (int)length, (int)bound,
                               LZ4HC_CLEVEL_DEFAULT);
    if (size < 0) size = 0;
    tesk_fwrite_uint32(stream, (uint32_t)size);
    if (size > 0) tesk_fwrite(block, 1, (size_t)size, stream);
    tesk_free(block);
    return (uint32_t)size;
}

int tesk_fread_lz4(void* destination, uint32_t length, tbuffer* stream) {
    uint32_t size = tesk_fread_uint32(stream);
    if ((int64_t)size > bytes_left(stream) || size > 0x7E000000 || length > 0x7E000000) {
        tesk_debug("tesk_fread_lz4: block larger than the stream\n");
        return 1;
    }
    auto* block = static_cast<char*>(tesk_malloc(size));
    if (!block) return 1;
    tesk_fread(block, 1, size, stream);
    int got = LZ4_decompress_safe(block, static_cast<char*>(destination), (int)size, (int)length);
    tesk_free(block);
    if (got < 0) {
        tesk_debug("tesk_fread_lz4: damaged block\n");
        return 1;
    }
    return 0;
}

// Bulk data of n bytes, raw or compressed. A compressed block cannot expand more than
// 255 times, which bounds what a short stream may claim.
static bool read_bulk(tbuffer* s, void* destination, int64_t n, bool compressed) {
    if (!compressed) return read_exact(s, destination, n);
    if (n > (bytes_left(s) + 16) * 255) return false;
    return tesk_fread_lz4(destination, (uint32_t)n, s) == 0;
}

static bool plausible_bulk(tbuffer* s, int64_t n, bool compressed) {
    return n >= 0 && n <= TMEM_LIMIT && n <= (compressed ? (bytes_left(s) + 16) * 255 : bytes_left(s));
}

// The bytes of a w x h x d block of positive sizes, or -1 past the allocator's limit;
// three int32 sizes can overflow even 64 bits.
static int64_t block_bytes(int32_t w, int32_t h, int32_t d) {
    uint64_t n = (uint64_t)w * (uint64_t)h;
    if (n > TMEM_LIMIT) return -1;
    n *= (uint64_t)d;
    return n > TMEM_LIMIT ? -1 : (int64_t)n;
}

// ---- chunk readers: each returns false when the pod must end here ----

static bool read_bitmap(tbuffer* s, tpod* pod, bool compressed) {
    int32_t w = tesk_fread_int32(s), h = tesk_fread_int32(s), bpp = tesk_fread_int32(s);
    if (w <= 0 || h <= 0 || (bpp != 8 && bpp != 32)) return false;
    int64_t n = block_bytes(w, h, bpp / 8);
    if (!plausible_bulk(s, n, compressed)) return false;
    tbitmap* b = tesk_create_bitmap(w, h, bpp);
    if (!b) return false;
    b->flags = tesk_fread_int32(s);
    tesk_fread_uint32(s);
    if (!read_bulk(s, b->pixels, n, compressed)) {
        tesk_destroy_bitmap(b);
        return false;
    }
    tpod_add_item(pod, TPOD_BITMAP, b);
    return true;
}

static bool read_voxmap(tbuffer* s, tpod* pod, bool compressed) {
    int32_t w = tesk_fread_int32(s), h = tesk_fread_int32(s), d = tesk_fread_int32(s);
    if (w <= 0 || h <= 0 || d <= 0) return false;
    int64_t n = block_bytes(w, h, d);
    if (!plausible_bulk(s, n, compressed)) return false;
    tvoxmap* v = tesk_create_voxmap(w, h, d);
    if (!v) return false;
    v->flags = tesk_fread_int32(s);
    tesk_fread_uint32(s);
    if (!read_bulk(s, v->voxels, n, compressed)) {
        tesk_destroy_voxmap(v);
        return false;
    }
    tpod_add_item(pod, TPOD_VOXMAP, v);
    return true;
}

static bool read_sound(tbuffer* s, tpod* pod, uint32_t length) {
    int32_t samples = tesk_fread_int32(s), bits = tesk_fread_int32(s);
    int64_t n = (bits == 8 || bits == 16) && samples >= 0 ? (int64_t)samples * (bits / 8) : -1;
    tsound* sound = n >= 0 && n + 16 <= bytes_left(s) ? tesk_create_sound(samples, bits) : nullptr;
    if (!sound || (n > 0 && !sound->data)) {
        tesk_destroy_sound(sound);
        return skip(s, (int64_t)length - 8);
    }
    int32_t frequency = tesk_fread_int32(s);
    sound->frequency = frequency;
    sound->channels = tesk_fread_int32(s);
    tesk_fread_uint32(s);
    tesk_fread_uint32(s);
    read_exact(s, tesk_sound_lock(sound), n);
    tesk_sound_release(sound);
    tsound_set_frequency(sound, frequency);
    tpod_add_item(pod, TPOD_SOUND, sound);
    return true;
}

static bool read_synth(tbuffer* s, tpod* pod) {
    tsynth* synth = tesk_create_synth(0);
    if (!synth) return false;
    tpod_add_item(pod, TPOD_SYNTH, synth);
    memset(synth, 0, sizeof *synth);
    synth->length = tesk_fread_int32(s);
    synth->seed = tesk_fread_int32(s);
    uint32_t format = tesk_fread_uint32(s);
    tesk_fread_uint32(s);
    if (format == 0) synth->length /= 2;
    int32_t nodes = tesk_fread_int32(s);
    if (nodes < 0) return false;
    for (int32_t i = 0; i < nodes; i++) {
        tsynth_node scratch = {};
        tsynth_node& node = i < 32 ? synth->nodes[i] : scratch;
        node.kind = tesk_fread_int32(s);
        node.type = tesk_fread_int32(s);
        node.flags = tesk_fread_int32(s);
        node.spare = tesk_fread_int32(s);
        int32_t data = tesk_fread_int32(s);
        if (data < 0) return false;
        int32_t kept = data > 64 ? 64 : data;
        if (!read_exact(s, node.table, kept) || !skip(s, data - kept)) return false;
        node.table_length = kept;
        int32_t params = tesk_fread_int32(s);
        if (params < 0 || (int64_t)params * 12 > bytes_left(s)) return false;
        for (int32_t p = 0; p < params; p++) {
            int32_t base = tesk_fread_int32(s), source = tesk_fread_int32(s), mode = tesk_fread_int32(s);
            if (p < 8) node.params[p].base = base, node.params[p].source = source, node.params[p].mode = mode;
        }
        if (bytes_left(s) == 0 && i + 1 < nodes) return false;
    }
    return true;
}

static bool read_file(tbuffer* s, tpod* pod, bool compressed) {
    int32_t n = tesk_fread_int32(s);
    if (n < 0 || !plausible_bulk(s, (int64_t)n + 64, compressed)) return false;
    tbuffer* file = tesk_create_buffer((uint32_t)n);
    if (!file) return false;
    tpod_add_item(pod, TPOD_FILE, file);
    read_exact(s, file->name, 64);
    file->name[63] = 0;
    if (!read_bulk(s, file->data, n, compressed)) return false;
    file->length = n;
    return true;
}

// Models and animations have no records in the player: their chunks are walked and
// passed over, so the items after them still load.
static bool skip_model(tbuffer* s) {
    int32_t v = tesk_fread_int32(s), p = tesk_fread_int32(s), b = tesk_fread_int32(s);
    if (v < 0 || p < 0 || b < 0 || !skip(s, (int64_t)v * 12)) return false;
    for (int32_t i = 0; i < p; i++) {
        // Past the end a count reads as 0 and would let a huge count spin without reading.
        if (bytes_left(s) < 6) return false;
        int16_t k = tesk_fread_int16(s);
        tesk_fread_int16(s);
        tesk_fread_int16(s);
        if (k < 0 || !skip(s, (int64_t)k * 12)) return false;
    }
    if (b > 0 && !skip(s, (int64_t)v * 8)) return false;
    tesk_debug("tesk_load_pod_file: model skipped\n");
    return true;
}

static bool skip_channel(tbuffer* s, int64_t state_size) {
    if (bytes_left(s) < 4) return false;
    int32_t states = tesk_fread_int32(s);
    return states >= 0 && skip(s, (int64_t)states * (state_size + 8));
}

static bool skip_anim(tbuffer* s) {
    int32_t actors = tesk_fread_int32(s);
    if (actors < 0 || !skip(s, 2 * 4 + 5 * 4)) return false;
    for (int32_t a = 0; a < actors; a++) {
        if (!skip(s, 64 + 4 * 4)) return false;
        int32_t bones = tesk_fread_int32(s);
        if (bones < 0 || !skip(s, 4 + 3 * 4)) return false;
        for (int c = 0; c < 3; c++)
            if (!skip_channel(s, 12)) return false;
        for (int32_t c = 0; c < bones; c++)
            if (!skip_channel(s, 16)) return false;
        if (!skip_channel(s, 24)) return false;
    }
    tesk_debug("tesk_load_pod_file: animation skipped\n");
    return true;
}

tpod* tesk_load_pod_file(tbuffer* stream) {
    if (!stream) return nullptr;
    tpod* pod = tesk_create_pod(0);
    if (!pod) return nullptr;
    bool first = true;
    while (!tesk_feof(stream)) {
        uint32_t t = tesk_fread_uint32(stream);
        if (t == 0) break;
        uint32_t length = tesk_fread_uint32(stream);
        if (first) {
            first = false;
            if (t != TAG_TPOD) {
                tesk_destroy_pod(pod);
                return nullptr;
            }
            tesk_fread_uint32(stream);
            read_exact(stream, pod->name, 32);
            pod->name[31] = 0;
            tesk_fread_uint32(stream);
            if (!skip(stream, 28)) break;
            continue;
        }
        if (t == TAG_TPOD || t == TAG_TNOP) {
            tesk_fseek(stream, -8, 1);
            break;
        }
        bool compressed = (t & LOWER) != 0;
        uint32_t upper = t & ~LOWER;
        bool ok = true;
        if (upper == TAG_TBMP)
            ok = read_bitmap(stream, pod, compressed);
        else if (upper == TAG_TVMP)
            ok = read_voxmap(stream, pod, compressed);
        else if (t == TAG_TSND)
            ok = read_sound(stream, pod, length);
        else if (t == TAG_TMOD)
            ok = skip_model(stream);
        else if (t == TAG_TANI)
            ok = skip_anim(stream);
        else if (upper == TAG_TFIL)
            ok = read_file(stream, pod, compressed);
        else if (t == TAG_TSYN)
            ok = read_synth(stream, pod);
        else if (t == TAG_TPAL) {
            tpalette* pal = bytes_left(stream) >= 768 ? tesk_create_palette() : nullptr;
            ok = pal && read_exact(stream, pal->rgb, 768);
            if (pal) tpod_add_item(pod, TPOD_PALETTE, pal);
        } else if (t == TAG_TMAT) {
            void* material =
                bytes_left(stream) >= TPOD_MATERIAL_SIZE ? tesk_calloc(TPOD_MATERIAL_SIZE) : nullptr;
            ok = material && read_exact(stream, material, TPOD_MATERIAL_SIZE);
            if (material) tpod_add_item(pod, TPOD_MATERIAL, material);
        } else if (!(tesk_load_item_func && tesk_load_item_func(stream, pod, t) == 0)) {
            tesk_debug("tesk_load_pod_file: Unknown Chunk!\n");
            ok = skip(stream, length);
        }
        if (!ok) break;
    }
    if (pod->count > 0) return pod;
    tesk_destroy_pod(pod);
    return nullptr;
}

// ---- writing ----

static void write_tag(tbuffer* s, uint32_t t, uint32_t length) {
    tesk_fwrite_uint32(s, t);
    tesk_fwrite_uint32(s, length);
}

static void write_bulk(tbuffer* s, const void* data, uint32_t n) {
    if (tconfig.compress_pods)
        tesk_fwrite_lz4(data, n, s);
    else
        tesk_fwrite(data, 1, n, s);
}

static uint32_t bulk_tag(uint32_t t) {
    return tconfig.compress_pods ? t | LOWER : t;
}

void tesk_serialise_synth(tsynth* synth, tbuffer* s) {
    write_tag(s, TAG_TSYN, 0);
    tesk_fwrite_int32(s, synth->length);
    tesk_fwrite_int32(s, synth->seed);
    tesk_fwrite_uint32(s, 1);
    tesk_fwrite_uint32(s, 0);
    tesk_fwrite_int32(s, 16);
    for (int i = 0; i < 16; i++) {
        const tsynth_node& node = synth->nodes[i];
        tesk_fwrite_int32(s, node.kind);
        tesk_fwrite_int32(s, node.type);
        tesk_fwrite_int32(s, node.flags);
        tesk_fwrite_int32(s, node.spare);
        int32_t n = node.table_length < 0 ? 0 : node.table_length > 64 ? 64 : node.table_length;
        tesk_fwrite_int32(s, n);
        tesk_fwrite(node.table, 1, (size_t)n, s);
        tesk_fwrite_int32(s, 8);
        for (int p = 0; p < 8; p++) {
            tesk_fwrite_int32(s, node.params[p].base);
            tesk_fwrite_int32(s, node.params[p].source);
            tesk_fwrite_int32(s, node.params[p].mode);
        }
    }
}

static void write_item(tbuffer* s, void* item, int32_t type) {
    switch (type) {
    case TPOD_BITMAP: {
        auto* b = static_cast<tbitmap*>(item);
        uint32_t n = (uint32_t)b->w * (uint32_t)b->h * (uint32_t)(b->bpp / 8);
        write_tag(s, bulk_tag(TAG_TBMP), n + 20);
        tesk_fwrite_int32(s, b->w);
        tesk_fwrite_int32(s, b->h);
        tesk_fwrite_int32(s, b->bpp);
        tesk_fwrite_int32(s, b->flags);
        tesk_fwrite_uint32(s, 0);
        write_bulk(s, b->pixels, n);
        break;
    }
    case TPOD_VOXMAP: {
        auto* v = static_cast<tvoxmap*>(item);
        uint32_t n = (uint32_t)v->w * (uint32_t)v->h * (uint32_t)v->d;
        write_tag(s, bulk_tag(TAG_TVMP), n + 20);
        tesk_fwrite_int32(s, v->w);
        tesk_fwrite_int32(s, v->h);
        tesk_fwrite_int32(s, v->d);
        tesk_fwrite_int32(s, v->flags);
        tesk_fwrite_uint32(s, 0);
        write_bulk(s, v->voxels, n);
        break;
    }
    case TPOD_PALETTE:
        write_tag(s, TAG_TPAL, 768);
        tesk_fwrite(static_cast<tpalette*>(item)->rgb, 1, 768, s);
        break;
    case TPOD_MATERIAL:
        write_tag(s, TAG_TMAT, TPOD_MATERIAL_SIZE);
        tesk_fwrite(item, 1, TPOD_MATERIAL_SIZE, s);
        break;
    case TPOD_SOUND: {
        auto* sound = static_cast<tsound*>(item);
        uint32_t n = (uint32_t)sound->length * (uint32_t)(sound->bits / 8);
        write_tag(s, TAG_TSND, n + 24);
        tesk_fwrite_int32(s, sound->length);
        tesk_fwrite_int32(s, sound->bits);
        tesk_fwrite_int32(s, sound->frequency);
        tesk_fwrite_int32(s, sound->channels);
        tesk_fwrite_uint32(s, 0);
        tesk_fwrite_uint32(s, 0);
        tesk_fwrite(tesk_sound_lock(sound), 1, n, s);
        tesk_sound_release(sound);
        break;
    }
    case TPOD_SYNTH: tesk_serialise_synth(static_cast<tsynth*>(item), s); break;
    case TPOD_FILE: {
        auto* f = static_cast<tbuffer*>(item);
        write_tag(s, bulk_tag(TAG_TFIL), 0);
        tesk_fwrite_int32(s, f->length);
        char name[64] = {};
        tesk_strlcpy(name, f->name, sizeof name);
        tesk_fwrite(name, 1, 64, s);
        write_bulk(s, f->data, (uint32_t)f->length);
        break;
    }
    default: break; // raw blocks, nested pods, reserved slots and unknown types
    }
}

int tesk_save_pod_file(tpod* pod, tbuffer* stream) {
    if (!stream) return 1;
    if (!pod) {
        write_tag(stream, TAG_TNOP, 0);
        return 0;
    }
    write_tag(stream, TAG_TPOD, 68);
    tesk_fwrite_uint32(stream, 1);
    char name[32] = {};
    tesk_strlcpy(name, pod->name, sizeof name);
    tesk_fwrite(name, 1, 32, stream);
    tesk_fwrite_uint32(stream, (uint32_t)pod->count);
    tesk_fwrite(nullptr, 1, 28, stream);
    // Every slot in use, in slot order: after a deletion the in-use slots need not be the
    // first `count` ones.
    for (int32_t slot = 0; slot < pod->capacity; slot++) {
        int32_t type = pod->types[slot];
        if (type == TPOD_FREE || pod->positions[slot] >= pod->count) continue;
        if (type >= TPOD_APPLICATION && tesk_save_item_func) tesk_save_item_func(stream, pod, slot);
        write_item(stream, pod->items[slot], type);
    }
    return 0;
}

// ---- path wrappers and pod sets ----

tpod* tesk_load_pod(const char* path) {
    tbuffer* f = tesk_fopen(path, "rb");
    tpod* pod = f ? tesk_load_pod_file(f) : nullptr;
    tesk_fclose(f);
    tesk_debugf("tesk_load_pod: %s %s \n", path, pod ? "ok" : "failed");
    return pod;
}

static int file_failed(tbuffer* f) {
    return f->type == TBUFFER_FILE && f->file && (fflush(f->file) != 0 || ferror(f->file)) ? 1 : 0;
}

int tesk_save_pod(const char* path, tpod* pod) {
    tbuffer* f = tesk_fopen(path, "wb");
    int result = f ? tesk_save_pod_file(pod, f) : 1;
    if (f && result == 0) result = file_failed(f);
    tesk_fclose(f);
    tesk_debugf("tesk_save_pod: %s %d \n", path, result);
    return result;
}

static void read_set(tbuffer* f, tpod_set set) {
    for (int i = 0; i < 256; i++)
        set[i] = tesk_load_pod_file(f);
}

int tesk_load_pod_set(const char* path, tpod_set set) {
    tpod_set_clear(set);
    tbuffer* f = tesk_fopen(path, "rb");
    if (!f) return 1;
    tesk_debugf("tesk_load_pod_set: %s ", path);
    read_set(f, set);
    tesk_fclose(f);
    tesk_debug("ok\n");
    return 0;
}

int tesk_load_pod_set_from_memory(const uint8_t* block, int32_t length, tpod_set set) {
    tpod_set_clear(set);
    tesk_debugf("tesk_load_pod_set_from_memory  len %d ", length);
    tbuffer* f = tesk_fopen_memory(const_cast<uint8_t*>(block), length);
    if (f) read_set(f, set);
    tesk_fclose(f);
    tesk_debug("ok\n");
    return 0;
}

int tesk_save_pod_set(const char* path, tpod_set set) {
    tbuffer* f = tesk_fopen(path, "wb");
    if (!f) return 1;
    int result = 0;
    for (int i = 0; i < 256; i++)
        result = tesk_save_pod_file(set[i], f);
    if (result == 0) result = file_failed(f);
    tesk_fclose(f);
    return result;
}

int tesk_load_pod_set_from_text_file(const char* path, tpod_set set) {
    tpod_set_clear(set);
    tbuffer* f = tesk_fopen(path, "rb");
    if (!f) return 1;
    char line[1100];
    while (tesk_fgets_sensitive(line, sizeof line, f)) {
        if (line[0] == '/' || strlen(line) < 4) continue;
        int index = -1;
        char name[1024] = {};
        if (sscanf(line, "%d %1023s", &index, name) != 2 || index < 0 || index > 255) continue;
        tesk_destroy_pod(set[index]);
        set[index] = tesk_load_pod(name);
    }
    tesk_fclose(f);
    return 0;
}
