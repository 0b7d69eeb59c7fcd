// The GIF capture: a ring of the last seconds of composed frames, written as an animated
// GIF where pixels unchanged since the previous frame are transparent; and the run-length
// code with a few compression experiments nothing calls.
#include "host.h"
#include "shell.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>
#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

tbitmap* video_clip[VIDEO_CLIP_MAX];
int32_t video_clip_index = 0;
// A slot whose frame equals the one before it keeps no copy: a still picture would
// otherwise write a whole frame into a cold slot every frame. The first slot is never one.
bool video_clip_repeat[VIDEO_CLIP_MAX];
// The newest slot below video_clip_index that holds its own copy, so that a frame is
// compared with the picture before it without going back through the repeats.
int32_t video_clip_last_copy = 0;

namespace {

// What the newest slot with a copy of its own is known to hold: app.capture_bitmap as of
// a count of its changes. An idle cartridge's picture stays still, and the capture is
// then recorded every frame without reading the cold slot through.
uint32_t capture_changes = 0;
struct known_copy {
    const tbitmap* frame;
    uint32_t changes;
    const tbitmap* slot;
};
known_copy known{};

} // namespace

void note_capture_changed() {
    capture_changes++;
}

const tbitmap* video_clip_frame(int32_t j) {
    while (j > 0 && video_clip_repeat[j])
        j--;
    return video_clip[j];
}

namespace {

constexpr int32_t FRAME_SIDE = 128;
constexpr int32_t CAPTURE_FPS = 30;
constexpr int32_t MAX_GIF_SCALE = 8;
// Index 17 marks what did not change; it is never a console colour.
constexpr int32_t UNCHANGED = 17;
constexpr int32_t FEW_COLOURS = 18;
constexpr int32_t ALL_COLOURS = 256;

// Frames the ring may hold plus one: 0 when capture is off.
int32_t ring_length() {
    if (app.gif_len <= 0) return 0;
    return (int32_t)std::min<int64_t>(int64_t(app.gif_len) * CAPTURE_FPS, VIDEO_CLIP_MAX);
}

// Slot j, made when a picture is first copied into it, and kept: making the whole ring at
// once would stall that frame, and a slot that only ever held repeats needs no pixels.
tbitmap* slot_for_copy(int32_t j) {
    if (!video_clip[j]) video_clip[j] = tesk_create_bitmap(FRAME_SIDE, FRAME_SIDE, 8);
    return video_clip[j];
}

bool extpal_glitch_showing() {
    int32_t now = tesk_get_time();
    return now < app.extpal_glitch_end && now >= app.extpal_glitch_end - 149;
}

struct gif_job {
    int32_t frames;
    int32_t scale;
    int32_t colours;
};

bool only_screen_colours(int32_t frames) {
    for (int32_t j = 0; j < frames; j++)
        for (int32_t y = 0; y < FRAME_SIDE; y++) {
            const uint8_t* row = video_clip_frame(j)->rows[y];
            if (std::any_of(row, row + FRAME_SIDE, [](uint8_t v) { return v >= 16; })) return false;
        }
    return true;
}

// One frame at scale s: colours modulo the map size, and pixels equal to the previous
// frame's as UNCHANGED.
void fill_raster(const gif_job& job, int32_t j, uint8_t* raster) {
    const int32_t s = job.scale, side = FRAME_SIDE * s;
    const tbitmap* frame = video_clip_frame(j);
    const tbitmap* previous = j > 0 ? video_clip_frame(j - 1) : nullptr;
    for (int32_t y = 0; y < side; y++) {
        const uint8_t* row = frame->rows[y / s];
        const uint8_t* before = previous ? previous->rows[y / s] : nullptr;
        uint8_t* out = raster + size_t(y) * size_t(side);
        for (int32_t x = 0; x < side; x++) {
            uint8_t v = row[x / s];
            out[x] = before && before[x / s] == v ? UNCHANGED : uint8_t(v % job.colours);
        }
    }
}

ColorMapObject* make_colour_map(int32_t colours) {
    int32_t entries = 1 << GifBitSize(colours);
    ColorMapObject* map = GifMakeMapObject(entries, nullptr);
    if (!map) return nullptr;
    for (int32_t i = 0; i < entries; i++) {
        const uint8_t* rgb = tesk_palette && i < colours ? tesk_palette->rgb + i * 3 : nullptr;
        map->Colors[i] = rgb ? GifColorType{rgb[0], rgb[1], rgb[2]} : GifColorType{0, 0, 0};
    }
    return map;
}

bool put_frame_extensions(GifFileType* gif, int32_t j) {
    if (j == 0) {
        static const uint8_t netscape[] = "NETSCAPE2.0";
        static const uint8_t loop_for_ever[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, 11, netscape) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, 3, loop_for_ever) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif) == GIF_ERROR)
            return false;
    }
    // Transparency on, 3/100 s, transparent index UNCHANGED.
    static const uint8_t control[] = {1, 3, 0, UNCHANGED};
    return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_ERROR;
}

// Frames are encoded one at a time into one raster from the tracked arena, so a long
// capture at a large scale never holds more than one scaled frame.
bool put_frames(GifFileType* gif, const gif_job& job, ColorMapObject* map) {
    const int32_t side = FRAME_SIDE * job.scale;
    auto* raster = static_cast<GifPixelType*>(gif_malloc(size_t(side) * size_t(side)));
    if (!raster) return false;
    // The colour resolution field counts bits per primary, not colours.
    if (EGifPutScreenDesc(gif, side, side, GifBitSize(job.colours), 0, map) == GIF_ERROR) return false;
    for (int32_t j = 0; j < job.frames; j++) {
        fill_raster(job, j, raster);
        if (!put_frame_extensions(gif, j)) return false;
        // giflib forgets the previous frame's local map instead of freeing it when a frame
        // comes without one.
        if (gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        if (EGifPutImageDesc(gif, 0, 0, side, side, false, j == 0 ? map : nullptr) == GIF_ERROR) return false;
        if (EGifPutLine(gif, raster, side * side) == GIF_ERROR) return false;
    }
    return true;
}

int32_t write_gif(const char* path, void* context) {
    const gif_job& job = *static_cast<const gif_job*>(context);
    int error = 0;
    // Opened here rather than by giflib, which would make the file private to its owner.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    GifFileType* gif = fd >= 0 ? EGifOpenFileHandle(fd, &error) : nullptr;
    if (!gif) {
        if (fd >= 0) close(fd);
        tesk_debugf("** EGifOpenFileName error %d: %s\n", error, path);
        return 1;
    }
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = make_colour_map(job.colours);
    bool written = map && put_frames(gif, job, map);
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) == GIF_ERROR) written = false;
    gif_free_all();
    if (!written) tesk_debug("** EGifSpew() GIF_ERROR\n");
    return written ? 0 : 1;
}

} // namespace

void record_video_frame(tbitmap* frame) {
    int32_t n = ring_length();
    if (n <= 0 || !frame) return;
    // A ring made shorter since the last frame keeps its newest frames; the first of them
    // takes its picture along if it was a repeat.
    if (video_clip_index > n - 1) {
        int32_t first = video_clip_index - (n - 1);
        if (video_clip_repeat[first]) {
            tbitmap* copy = slot_for_copy(first);
            if (!copy) return;
            tesk_blit(const_cast<tbitmap*>(video_clip_frame(first)), copy, 0, 0, 0, 0, FRAME_SIDE,
                      FRAME_SIDE);
            video_clip_repeat[first] = false;
        }
        std::rotate(video_clip, video_clip + first, video_clip + video_clip_index + 1);
        std::rotate(video_clip_repeat, video_clip_repeat + first, video_clip_repeat + video_clip_index + 1);
        video_clip_last_copy = std::max(video_clip_last_copy - first, 0);
        video_clip_index = n - 1;
        known = {};
    }
    tbitmap* slot = video_clip[video_clip_index];
    // A whole 8-bit frame covers the slot; anything less leaves the rest blank.
    bool covers = frame != tesk_screen && frame->pixels && frame->bpp == 8 && frame->w >= FRAME_SIDE &&
                  frame->h >= FRAME_SIDE;
    bool glitch = extpal_glitch_showing();
    bool still = frame == app.capture_bitmap && frame == known.frame && known.changes == capture_changes &&
                 video_clip[video_clip_last_copy] == known.slot;
    bool repeat =
        covers && !glitch && video_clip_index > 0 &&
        (still || tesk_same_pixels(frame, video_clip[video_clip_last_copy], FRAME_SIDE, FRAME_SIDE));
    if (!repeat && !(slot = slot_for_copy(video_clip_index))) return;
    video_clip_repeat[video_clip_index] = repeat;
    if (!repeat) {
        video_clip_last_copy = video_clip_index;
        if (!covers) tesk_clear_bitmap(slot);
        tesk_blit(frame, slot, 0, 0, 0, 0, FRAME_SIDE, FRAME_SIDE);
        if (glitch) draw_extpal_glitch(slot);
    }
    // Now the newest copy equals the frame, unless only part of it was copied or the
    // glitch was drawn over it.
    if (covers && !glitch && frame == app.capture_bitmap)
        known = {frame, capture_changes, video_clip[video_clip_last_copy]};
    else
        known = {};
    if (video_clip_index < n - 1) {
        video_clip_index++;
    } else {
        // The oldest slot takes the next frame: the others move down one. A repeat of the
        // oldest takes over its picture first.
        if (n > 1 && video_clip_repeat[1]) {
            std::swap(video_clip[0], video_clip[1]);
            video_clip_repeat[1] = false;
        }
        tbitmap* oldest = video_clip[0];
        memmove(video_clip, video_clip + 1, size_t(n - 1) * sizeof video_clip[0]);
        memmove(video_clip_repeat, video_clip_repeat + 1, size_t(n - 1) * sizeof video_clip_repeat[0]);
        video_clip[n - 1] = oldest;
        video_clip_repeat[n - 1] = false;
        video_clip_last_copy = std::max(video_clip_last_copy - 1, 0);
    }
}

void reset_video() {
    video_clip_index = 0;
    known = {};
    app.rec_frames = 0;
}

int32_t get_current_gif_len() {
    return (video_clip_index + 15) / CAPTURE_FPS;
}

int32_t save_gif(int32_t scale, int32_t to_output_folder) {
    if (video_clip_index <= 0) return 9;
    char path[1024];
    output_capture_path("gif", to_output_folder, path);
    if (!path[0]) return 1;
    gif_job job{video_clip_index, scale > 0 ? scale : app.gif_scale, ALL_COLOURS};
    job.scale = std::clamp(job.scale, 1, MAX_GIF_SCALE);
    if (only_screen_colours(job.frames)) job.colours = FEW_COLOURS;
    tesk_debugf("saving gif to: %s\n", path);
    return write_file_replacing(path, write_gif, &job) == 0 ? 0 : 1;
}

void record_flip_video_frame() {
    blit_qubi6_back_page_to_qubi6_screen(0);
    record_video_frame(qstate.display_bitmap);
}

// ---- run-length code and the experiments ----

int32_t rle_compress(const uint8_t* data, int32_t length, tbuffer* out) {
    constexpr int32_t LONGEST_RUN = 32512;
    int32_t added = 0;
    for (int32_t i = 0; i < length;) {
        int32_t r = 1;
        while (i + r < length && r < LONGEST_RUN && data[i + r] == data[i])
            r++;
        uint8_t code[3];
        int32_t n = 0;
        if (r <= 127) {
            code[n++] = uint8_t(r);
        } else {
            code[n++] = uint8_t(127 + (r + 128) / 256);
            code[n++] = uint8_t((r - 128) & 0xff);
        }
        code[n++] = data[i];
        tesk_fwrite(code, 1, size_t(n), out);
        added += n;
        i += r;
    }
    return added;
}

void save_video() {
    static bool saved = false;
    if (saved) return;
    saved = true;
    tesk_mkdir("vidout");
    for (int32_t j = 0; j < video_clip_index; j++) {
        char name[64];
        snprintf(name, sizeof name, "vidout/frame%03d.tga", j);
        tesk_save_tga(name, const_cast<tbitmap*>(video_clip_frame(j)));
    }
}

namespace {

int32_t lz4_size(const uint8_t* data, int32_t length, bool high) {
    std::vector<char> out(size_t(LZ4_compressBound(length)));
    const auto* in = reinterpret_cast<const char*>(data);
    return high ? LZ4_compress_HC(in, out.data(), length, int32_t(out.size()), LZ4HC_CLEVEL_DEFAULT)
                : LZ4_compress_default(in, out.data(), length, int32_t(out.size()));
}

int32_t rle_lz4_size(const uint8_t* data, int32_t length) {
    tbuffer* runs = tesk_create_buffer(length + 16);
    if (!runs) return 0;
    int32_t n = rle_compress(data, length, runs);
    int32_t packed = lz4_size(runs->data, n, false);
    tesk_fclose(runs);
    return packed;
}

} // namespace

void record_stream() {
    static std::vector<uint8_t> previous(FRAME_SIDE * FRAME_SIDE);
    tbitmap* b = qstate.display_bitmap;
    if (!b) return;
    std::vector<uint8_t> frame(FRAME_SIDE * FRAME_SIDE), diff(FRAME_SIDE * FRAME_SIDE);
    for (int32_t y = 0; y < FRAME_SIDE; y++)
        memcpy(&frame[size_t(y) * FRAME_SIDE], b->rows[y], FRAME_SIDE);
    for (size_t i = 0; i < frame.size(); i++)
        diff[i] = frame[i] == previous[i] ? 77 : frame[i];
    previous = frame;
    auto length = int32_t(frame.size());
    tbuffer* runs = tesk_create_buffer(length + 16);
    int32_t rle = runs ? rle_compress(frame.data(), length, runs) : 0;
    tesk_fclose(runs);
    printf("lz4: %4d  ", lz4_size(frame.data(), length, true));
    printf("rle: %4d  ", rle);
    printf("r&l: %4d  ", rle_lz4_size(frame.data(), length));
    printf("diff: %4d\n", lz4_size(diff.data(), length, true));
}

void record_test_video() {
    constexpr int32_t STRIP_FRAMES = 60;
    static tbitmap* strip = nullptr;
    static int32_t frames = 0;
    if (!tesk_back_page) return;
    if (!strip && !(strip = tesk_create_bitmap(FRAME_SIDE, FRAME_SIDE * STRIP_FRAMES, 8))) return;
    tesk_blit(tesk_back_page, strip, 0, 0, 0, frames * FRAME_SIDE, FRAME_SIDE, FRAME_SIDE);
    if (++frames < STRIP_FRAMES) return;
    frames = 0;
    // Shift held: row y of every frame in turn, so that rows that change little over time
    // lie together.
    std::vector<uint8_t> pixels(size_t(FRAME_SIDE) * FRAME_SIDE * STRIP_FRAMES);
    bool by_row = teskkey[225] != 0;
    for (int32_t i = 0; i < strip->h; i++) {
        int32_t y = by_row ? (i % STRIP_FRAMES) * FRAME_SIDE + i / STRIP_FRAMES : i;
        memcpy(&pixels[size_t(i) * FRAME_SIDE], strip->rows[y], FRAME_SIDE);
    }
    printf("rle+lz4: %5d k/s\n", rle_lz4_size(pixels.data(), int32_t(pixels.size())) / 2048);
}
