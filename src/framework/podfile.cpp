// The pod file format: chunks of a tag and a length, read and written item by item, with
// LZ4-compressed bulk data under lower-case tags. Pod files travel between users, so the
// reader treats every count and length as untrusted and ends the pod rather than read past
// what the stream holds.
#include "tesk.h"

#include <lz4.h>
#include <lz4hc.h>
#include <sys/stat.h>

#include <cstring>

// The load hook is offered each unknown chunk after its tag and length are read and claims it by
// returning 0; the save hook is called for each slot of an application type, for which write_item
// writes nothing.
static tesk_load_item_hook tesk_load_item_func = nullptr;
static tesk_save_item_hook tesk_save_item_func = nullptr;

void tesk_set_load_item_func(tesk_load_item_hook hook) {
    tesk_load_item_func = hook;
}
void tesk_set_save_item_func(tesk_save_item_hook hook) {
    tesk_save_item_func = hook;
}

// Packs four characters with the first in the low byte.
static constexpr uint32_t tag(const char (&t)[5]) {
    return (uint32_t)(uint8_t)t[0] | (uint32_t)(uint8_t)t[1] << 8 | (uint32_t)(uint8_t)t[2] << 16 |
           (uint32_t)(uint8_t)t[3] << 24;
}
// Only tBMP, tVMP and tFIL are read in this form; for any other tag the bit makes the chunk
// unknown.
static constexpr uint32_t LOWER = 0x20; // set in the first byte: bulk data is compressed

static constexpr uint32_t TAG_TPOD = tag("TPOD"), TAG_TNOP = tag("TNOP"), TAG_TBMP = tag("TBMP"),
                          TAG_TVMP = tag("TVMP"), TAG_TPAL = tag("TPAL"), TAG_TMAT = tag("TMAT"),
                          TAG_TSND = tag("TSND"), TAG_TMOD = tag("TMOD"), TAG_TANI = tag("TANI"),
                          TAG_TSYN = tag("TSYN"), TAG_TFIL = tag("TFIL");

// ---- reading helpers ----

static int64_t bytes_left(tbuffer* s) {
    // For a file, the fstat size less the ftell position; any failure counts as nothing left, so
    // every later check refuses.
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
        // Steps of at most 0x40000000 bytes keep each offset within tesk_fseek's int32_t.
        int32_t step = n > 0x40000000 ? 0x40000000 : (int32_t)n;
        tesk_fseek(s, step, 1);
        n -= step;
    }
    return true;
}

static bool read_exact(tbuffer* s, void* destination, int64_t n) {
    // Checking first means a short stream never gets a partial read.
    if (n < 0 || n > bytes_left(s)) return false;
    return n == 0 || tesk_fread(destination, 1, (size_t)n, s) == (size_t)n;
}

uint32_t tesk_fwrite_lz4(const void* data, uint32_t length, tbuffer* stream) {
    // The bound is LZ4's worst case, input plus input/255 plus 16, and 0x7E000000 is LZ4's largest
    // input. The block goes out as its compressed size and then its bytes; when compression fails
    // or its buffer cannot be allocated, a size of 0 is written with no bytes.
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
    // Both sizes are checked against the stream and LZ4's limit before anything is allocated.
    // Returns 1 on failure, 0 on success.
    if ((int64_t)size > bytes_left(stream) || size > 0x7E000000 || length > 0x7E000000) {
        tesk_debug("tesk_fread_lz4: block larger than the stream\n");
        return 1;
    }
    auto* block = static_cast<char*>(tesk_malloc(size));
    if (!block) return 1;
    tesk_fread(block, 1, size, stream);
    // Decompression never writes past length bytes; a block that yields fewer still succeeds and
    // leaves the rest of destination as it was.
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
    // With 100 bytes left, at most (100 + 16) × 255 = 29580 bytes may be claimed.
    if (n > (bytes_left(s) + 16) * 255) return false;
    return tesk_fread_lz4(destination, (uint32_t)n, s) == 0;
}

static bool plausible_bulk(tbuffer* s, int64_t n, bool compressed) {
    // Checked before any object is made, so a small stream claiming a huge picture never leads to
    // a huge allocation.
    return n >= 0 && n <= TMEM_LIMIT && n <= (compressed ? (bytes_left(s) + 16) * 255 : bytes_left(s));
}

// ---- chunk readers: each returns false when the pod must end here ----

static bool read_bitmap(tbuffer* s, tpod* pod, bool compressed) {
    // Layout: width, height, bpp, flags, an unused word, then w × h × bpp/8 bytes of pixels, 32
    // bytes for 4 × 2 at 32 bpp; the chunk length is not used.
    int32_t w = tesk_fread_int32(s), h = tesk_fread_int32(s), bpp = tesk_fread_int32(s);
    if (w <= 0 || h <= 0 || (bpp != 8 && bpp != 32)) return false;
    int64_t n = (int64_t)w * h * (bpp / 8);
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
    // Same layout as a bitmap with depth in place of bpp, one byte per voxel.
    int32_t w = tesk_fread_int32(s), h = tesk_fread_int32(s), d = tesk_fread_int32(s);
    if (w <= 0 || h <= 0 || d <= 0) return false;
    int64_t n = (int64_t)w * h * d;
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

// Layout: sample count, bits, frequency, channels, two unused words, then the samples; 1000
// samples at 16 bits are 2000 bytes. Unlike other chunks, a sound that cannot be made is skipped
// by the chunk length less the two words read, and the pod goes on.
static bool read_sound(tbuffer* s, tpod* pod, uint32_t length) {
    int32_t samples = tesk_fread_int32(s), bits = tesk_fread_int32(s);
    int64_t n = (bits == 8 || bits == 16) && samples >= 0 ? (int64_t)samples * (bits / 8) : -1;
    // The 16 covers the four words between the first two and the samples.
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
    // The synth joins the pod first so that the pod destroys it on failure; a synth cut short
    // stays in the pod with what was read.
    tsynth* synth = tesk_create_synth(0);
    if (!synth) return false;
    tpod_add_item(pod, TPOD_SYNTH, synth);
    // Cleared so that nodes and fields the chunk leaves out are zero.
    memset(synth, 0, sizeof *synth);
    synth->length = tesk_fread_int32(s);
    synth->seed = tesk_fread_int32(s);
    uint32_t format = tesk_fread_uint32(s);
    tesk_fread_uint32(s);
    // Format 0 stores the length doubled.
    if (format == 0) synth->length /= 2;
    int32_t nodes = tesk_fread_int32(s);
    if (nodes < 0) return false;
    // Each node holds four words, a table length and table bytes, a parameter count and three
    // words per parameter. Nodes past 32, table bytes past 64 and parameters past 8 are read and
    // dropped.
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
        // A node count larger than the stream holds ends the pod as soon as the stream is empty.
        if (bytes_left(s) == 0 && i + 1 < nodes) return false;
    }
    return true;
}

static bool read_file(tbuffer* s, tpod* pod, bool compressed) {
    int32_t n = tesk_fread_int32(s);
    // Layout: data length, a 64-byte name, then the data; the 64 is counted in the check.
    if (n < 0 || !plausible_bulk(s, (int64_t)n + 64, compressed)) return false;
    tbuffer* file = tesk_create_buffer((uint32_t)n);
    if (!file) return false;
    // Owned by the pod from here, so after a failed read below the file stays in the pod with
    // length 0.
    tpod_add_item(pod, TPOD_FILE, file);
    read_exact(s, file->name, 64);
    file->name[63] = 0;
    if (!read_bulk(s, file->data, n, compressed)) return false;
    file->length = n;
    return true;
}

// Model and animation chunks store no length: every count is checked against the bytes
// left before anything is made, and a chunk that breaks its layout ends the pod. A model
// whose vertex indices point outside its vertices is read to its end and refused.
static bool read_model(tbuffer* s, tpod* pod) {
    // Layout: vertex, polygon and bone counts, 12 bytes per vertex, then each polygon as three
    // int16 (vertex count and two attributes) with 12 bytes (index, u, v) per vertex, then 8 bytes
    // of bone record per vertex when there are bones. The first check takes each polygon as at
    // least 6 bytes; more bones than polygons is refused.
    int32_t v = tesk_fread_int32(s), p = tesk_fread_int32(s), b = tesk_fread_int32(s);
    if (v < 0 || p < 0 || b < 0 || b > p || (int64_t)v * 12 + (int64_t)p * 6 > bytes_left(s)) return false;
    tmodel* m = tesk_create_model();
    if (!m) return false;
    m->num_bones = b; // first, so that the vertices come with their bone records
    tmodel_max_vertices(m, v);
    tmodel_max_polygons(m, p);
    // With bones and vertices both present, bone_vertices must exist, since the bone records are
    // read into it.
    bool ok = m->max_vertices >= v && m->max_polys >= p && (b == 0 || v == 0 || m->bone_vertices);
    bool in_range = true;
    if (ok) {
        m->num_vertices = v;
        m->num_polys = p;
        ok = read_exact(s, m->vertices, (int64_t)v * 12);
    }
    for (int32_t i = 0; ok && i < p; i++) {
        tpoly* poly = &m->polys[i];
        int16_t k = tesk_fread_int16(s);
        poly->attr_a = tesk_fread_int16(s);
        poly->attr_b = tesk_fread_int16(s);
        tpoly_set_num_vertices(poly, k);
        // When tpoly_set_num_vertices does not give k vertices, the pod ends rather than read
        // indices into room that is not there.
        ok = k >= 0 && poly->num_vertices == k && (int64_t)k * 12 <= bytes_left(s);
        for (int32_t j = 0; ok && j < k; j++) {
            poly->indices[j] = tesk_fread_int32(s);
            poly->uv[j].u = tesk_fread_float(s);
            poly->uv[j].v = tesk_fread_float(s);
            if (poly->indices[j] < 0 || poly->indices[j] >= v) in_range = false;
        }
    }
    if (ok && b > 0) {
        ok = (int64_t)v * 8 <= bytes_left(s);
        for (int32_t i = 0; ok && i < v; i++) {
            tbone_vertex& r = m->bone_vertices[i];
            uint16_t a = tesk_fread_uint16(s), c = tesk_fread_uint16(s);
            // Bone numbers past the last are clamped to it: with 3 bones, 7 becomes 2.
            r.bone_a = (uint16_t)(a < b ? a : b - 1);
            r.bone_b = (uint16_t)(c < b ? c : b - 1);
            r.weight = tesk_fread_float(s);
        }
    }
    if (ok && !in_range) tesk_debug("tesk_load_pod_file: model refused, a vertex index is out of range\n");
    if (!ok || !in_range) {
        tesk_destroy_model(m);
        // An out-of-range index gives back ok, so the model is dropped but the pod goes on past
        // it.
        return ok;
    }
    tmodel_decorate(m);
    tpod_add_item(pod, TPOD_MODEL, m);
    return true;
}

static bool read_channel(tbuffer* s, tanim_channel* c) {
    int32_t n = tesk_fread_int32(s);
    // Each state needs state_size bytes plus a 4-byte time and a 4-byte kind, stored as three
    // runs: all states, all times, then all kinds. A null channel, as from a failed
    // tesk_create_anim_channel, ends the pod.
    if (!c || n < 0 || (int64_t)n * (c->state_size + 8) > bytes_left(s)) return false;
    tanim_channel_set_num_states(c, n);
    return c->num_states == n && read_exact(s, c->states, (int64_t)n * c->state_size) &&
           read_exact(s, c->times, (int64_t)n * 4) && read_exact(s, c->kinds, (int64_t)n * 4);
}

// The smallest actor: names, nine words and four empty channels.
static constexpr int64_t ACTOR_MIN_BYTES = 64 + 9 * 4 + 4 * 4;

// The actor is added before any check; read_anim destroys the whole anim on failure. Layout: two
// 32-byte names, four words, the bone count, a fifth word, 12 unused bytes, the vector channels,
// one channel per bone and the command channel. ACTOR_MIN_BYTES comes to 64 + 36 + 16 = 116.
static bool read_actor(tbuffer* s, tanim* anim) {
    int32_t index = tanim_new_actor(anim);
    if (index < 0 || bytes_left(s) < ACTOR_MIN_BYTES) return false;
    tactor& actor = anim->actors[index];
    read_exact(s, actor.name, 32);
    read_exact(s, actor.second_name, 32);
    actor.name[31] = actor.second_name[31] = 0;
    actor.word1 = tesk_fread_int32(s);
    actor.word2 = tesk_fread_int32(s);
    actor.word3 = tesk_fread_int32(s);
    actor.word4 = tesk_fread_int32(s);
    int32_t bones = tesk_fread_int32(s);
    actor.word5 = tesk_fread_int32(s);
    // Each bone channel needs at least its 4-byte count.
    if (bones < 0 || (int64_t)bones * 4 > bytes_left(s) || !skip(s, 12)) return false;
    if (bones > 0) {
        // Zeroed and counted in num_bone_channels before the channels exist, so a failure part way
        // leaves null entries for the rest.
        actor.bones = static_cast<tanim_channel**>(tesk_calloc((uint32_t)bones * sizeof(tanim_channel*)));
        if (!actor.bones) return false;
        actor.num_bone_channels = bones;
    }
    for (tanim_channel* c : actor.vectors)
        if (!read_channel(s, c)) return false;
    for (int32_t i = 0; i < bones; i++)
        if (!read_channel(s, actor.bones[i] = tesk_create_anim_channel(16))) return false;
    return read_channel(s, actor.commands);
}

static bool read_anim(tbuffer* s, tpod* pod) {
    int32_t actors = tesk_fread_int32(s), word1 = tesk_fread_int32(s), word2 = tesk_fread_int32(s);
    // Layout: actor count, two words, five unused words, then the actors; ten actors need at least
    // 1160 bytes left.
    if (actors < 0 || !skip(s, 5 * 4) || actors * ACTOR_MIN_BYTES > bytes_left(s)) return false;
    tanim* anim = tesk_create_anim();
    if (!anim) return false;
    anim->word1 = word1;
    anim->word2 = word2;
    for (int32_t a = 0; a < actors; a++) {
        if (!read_actor(s, anim)) {
            tesk_destroy_anim(anim);
            return false;
        }
    }
    tpod_add_item(pod, TPOD_ANIM, anim);
    return true;
}

// Reads one pod: a header chunk, then item chunks until a zero tag, a failed chunk, the end of the
// stream or the next pod's header. A stream whose first chunk is not TPOD, and a pod left with no
// items, header-only ones included, give null.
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
            // After the tag and length: a version word, a 32-byte name, the item count (not used
            // here) and 28 unused bytes, 68 bytes in all.
            tesk_fread_uint32(stream);
            read_exact(stream, pod->name, 32);
            pod->name[31] = 0;
            tesk_fread_uint32(stream);
            if (!skip(stream, 28)) break;
            continue;
        }
        if (t == TAG_TPOD || t == TAG_TNOP) {
            // A later TPOD or TNOP starts the next pod of a set; stepping back over its tag and
            // length leaves it for the next call.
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
            ok = read_model(stream, pod);
        else if (t == TAG_TANI)
            ok = read_anim(stream, pod);
        else if (upper == TAG_TFIL)
            ok = read_file(stream, pod, compressed);
        else if (t == TAG_TSYN)
            ok = read_synth(stream, pod);
        else if (t == TAG_TPAL) {
            tpalette* pal = bytes_left(stream) >= 768 ? tesk_create_palette() : nullptr;
            ok = pal && read_exact(stream, pal->rgb, 768);
            // Kept in the pod even when the read fails, so the pod destroys it.
            if (pal) tpod_add_item(pod, TPOD_PALETTE, pal);
        } else if (t == TAG_TMAT) {
            tmaterial* material = bytes_left(stream) >= TPOD_MATERIAL_SIZE ? tesk_create_material() : nullptr;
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

// The tag from bulk_tag and the data from write_bulk both follow tconfig.compress_pods at the
// moment of each call, so it must not change between the two.
static void write_bulk(tbuffer* s, const void* data, uint32_t n) {
    if (tconfig.compress_pods)
        tesk_fwrite_lz4(data, n, s);
    else
        tesk_fwrite(data, 1, n, s);
}

static uint32_t bulk_tag(uint32_t t) {
    return tconfig.compress_pods ? t | LOWER : t;
}

// Always writes format 1, which the reader does not halve, and 16 nodes of 8 parameters each, with
// tables clamped to 0 to 64 bytes. The chunk length is 0; the reader does not use it for TSYN.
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

static void write_model(tbuffer* s, const tmodel* m) {
    write_tag(s, TAG_TMOD, 0);
    tesk_fwrite_int32(s, m->num_vertices);
    tesk_fwrite_int32(s, m->num_polys);
    tesk_fwrite_int32(s, m->num_bones);
    // Vertices go out at sizeof(tvector) bytes each, and the reader takes 12 bytes per vertex.
    tesk_fwrite(m->vertices, sizeof(tvector), (size_t)m->num_vertices, s);
    for (int32_t i = 0; i < m->num_polys; i++) {
        const tpoly& p = m->polys[i];
        tesk_fwrite_int16(s, p.num_vertices);
        tesk_fwrite_int16(s, p.attr_a);
        tesk_fwrite_int16(s, p.attr_b);
        for (int32_t j = 0; j < p.num_vertices; j++) {
            tesk_fwrite_int32(s, p.indices[j]);
            tesk_fwrite_float(s, p.uv[j].u);
            tesk_fwrite_float(s, p.uv[j].v);
        }
    }
    if ((m->num_bones > 0) != (m->bone_vertices != nullptr))
        tesk_debugf("\nAssertion failed: %s\n", "Error: bad bone_vertex syncronisation!\n");
    // The reader takes bone records exactly when there are bones: records without bones
    // would be read as the next chunk, and missing ones are written as their defaults.
    if (m->num_bones <= 0) return;
    for (int32_t i = 0; i < m->num_vertices; i++) {
        // Missing bone records are written as bones 0 and 0 with weight 1.
        tbone_vertex r = m->bone_vertices ? m->bone_vertices[i] : tbone_vertex{0, 0, 1.0f, {}, {}};
        tesk_fwrite_uint16(s, r.bone_a);
        tesk_fwrite_uint16(s, r.bone_b);
        tesk_fwrite_float(s, r.weight);
    }
}

// States are written at the size the format gives the channel, whatever the record says.
static void write_channel(tbuffer* s, const tanim_channel* c, int32_t state_size) {
    int32_t n = c ? c->num_states : 0;
    tesk_fwrite_int32(s, n);
    if (n <= 0) return;
    // States longer than the format's size are cut and shorter ones zero-padded: 8-byte states in
    // a 12-byte channel get 4 zero bytes each. A null channel is written as an empty one.
    int32_t kept = c->state_size < state_size ? c->state_size : state_size;
    for (int32_t i = 0; i < n; i++) {
        tesk_fwrite(c->states + (size_t)i * (size_t)c->state_size, 1, (size_t)kept, s);
        tesk_fwrite(nullptr, 1, (size_t)(state_size - kept), s);
    }
    tesk_fwrite_int32s(s, c->times, n);
    tesk_fwrite_int32s(s, c->kinds, n);
}

static void write_name(tbuffer* s, const char* text) {
    char name[32] = {};
    // Names are cut to 31 characters and zero-filled to 32 bytes.
    tesk_strlcpy(name, text, sizeof name);
    tesk_fwrite(name, 1, sizeof name, s);
}

static void write_anim(tbuffer* s, const tanim* anim) {
    write_tag(s, TAG_TANI, 0);
    tesk_fwrite_int32(s, anim->num_actors);
    tesk_fwrite_int32(s, anim->word1);
    tesk_fwrite_int32(s, anim->word2);
    tesk_fwrite(nullptr, 1, 5 * 4, s);
    for (int32_t a = 0; a < anim->num_actors; a++) {
        const tactor& actor = anim->actors[a];
        write_name(s, actor.name);
        write_name(s, actor.second_name);
        tesk_fwrite_int32(s, actor.word1);
        tesk_fwrite_int32(s, actor.word2);
        tesk_fwrite_int32(s, actor.word3);
        tesk_fwrite_int32(s, actor.word4);
        // read_actor takes this word as its bone count.
        tesk_fwrite_int32(s, actor.num_bone_channels);
        tesk_fwrite_int32(s, actor.word5);
        tesk_fwrite(nullptr, 1, 3 * 4, s);
        for (const tanim_channel* c : actor.vectors)
            write_channel(s, c, 12);
        for (int32_t i = 0; i < actor.num_bone_channels; i++)
            write_channel(s, actor.bones[i], 16);
        write_channel(s, actor.commands, 24);
    }
}

static void write_item(tbuffer* s, void* item, int32_t type) {
    switch (type) {
    case TPOD_BITMAP: {
        auto* b = static_cast<tbitmap*>(item);
        // The chunk length counts five header words and the raw pixel size even when the data goes
        // out compressed; the reader does not use it for bitmaps.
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
        // Six words plus the samples; the reader relies on this length to skip a sound it cannot
        // make.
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
    case TPOD_MODEL: write_model(s, static_cast<tmodel*>(item)); break;
    case TPOD_ANIM: write_anim(s, static_cast<tanim*>(item)); break;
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

// A null pod becomes a lone TNOP marker, which the reader turns back into null, so pod sets keep
// their positions. Write errors are not seen here; the path wrappers check them with file_failed.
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
        // Slots whose type write_item does not handle, and that no save hook writes, leave nothing
        // in the file and do not come back on load.
        if (type == TPOD_FREE || pod->positions[slot] >= pod->count) continue;
        if (type >= TPOD_APPLICATION && tesk_save_item_func) tesk_save_item_func(stream, pod, slot);
        write_item(stream, pod->items[slot], type);
    }
    return 0;
}

// ---- path wrappers and pod sets ----

tpod* tesk_load_pod(const char* path) {
    tbuffer* f = tesk_fopen(path, "rb");
    // tesk_fclose ignores a null stream, so a failed open needs no branch.
    tpod* pod = f ? tesk_load_pod_file(f) : nullptr;
    tesk_fclose(f);
    tesk_debugf("tesk_load_pod: %s %s \n", path, pod ? "ok" : "failed");
    return pod;
}

static int file_failed(tbuffer* f) {
    // Flushes first so that buffered write errors show; memory streams always pass.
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
    // Each call stops at the next pod header, so the 256 pods come back in order; a slot saved as
    // TNOP, or one whose pod has no items, is null.
    for (int i = 0; i < 256; i++)
        set[i] = tesk_load_pod_file(f);
}

int tesk_load_pod_set(const char* path, tpod_set set) {
    // Clearing first leaves the set empty when the file cannot be opened; the result is 0 however
    // many pods loaded.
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
    // The result is 0 even when the memory stream cannot be made.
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
    // All 256 entries are written, nulls as TNOP markers, so the set reads back slot for slot.
    for (int i = 0; i < 256; i++)
        result = tesk_save_pod_file(set[i], f);
    if (result == 0) result = file_failed(f);
    tesk_fclose(f);
    return result;
}

// Each line gives a slot and a pod path, "3 level.pod" filling set[3]; a later line for the same
// slot replaces the earlier pod. Lines starting with '/', shorter than 4 characters or not parsing
// are skipped; a path stops at its first space or at 1023 characters.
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
