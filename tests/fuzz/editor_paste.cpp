// The editors' pastes of clips that came from anywhere (a clip is read from clipboard
// text): counts, channel numbers, note fields and paste positions are all untrusted.
// Input: four bytes (paste position of notes, of effects, of patterns, and a pending move
// with its first slot), the clip's two counts, patterns, pattern flags, note rows and
// effects; whatever the input does not reach is zero.
#include "tools.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    void fill(void* out, size_t n) {
        size_t take = at < size ? std::min(n, size - at) : 0;
        memset(out, 0, n);
        if (take) memcpy(out, data + at, take);
        at += n;
    }
    int8_t next() {
        int8_t v = 0;
        fill(&v, 1);
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qubi6_cart* cart = tesk_create_qubi6_cart();
    static qubi6_cart* pristine = tesk_create_qubi6_cart();
    auto clip = std::make_unique<qubi6_cart>();
    reader in{data, size};
    int32_t note_at = in.next(), sfx_at = in.next(), pattern_at = in.next(), move = in.next();
    in.fill(clip->gfx_flags, 2 * sizeof(int32_t));
    in.fill(clip->patterns, sizeof clip->patterns);
    in.fill(clip->pattern_flags, sizeof clip->pattern_flags);
    tesk_destroy_bitmap(qstate.note_clip_bmp);
    qstate.note_clip_bmp = tesk_create_bitmap(6, 32, 8);
    for (int32_t y = 0; y < 32; y++)
        in.fill(qstate.note_clip_bmp->rows[y], 6);
    in.fill(clip->sfx, sizeof clip->sfx);

    std::copy(std::begin(pristine->sfx), std::end(pristine->sfx), cart->sfx);
    std::copy(std::begin(pristine->patterns), std::end(pristine->patterns), cart->patterns);
    qstate.move_pending = move < 0;
    qstate.move_first = move;
    qstate.move_last = move + 3;
    do_paste_sfx(&cart->sfx[(uint8_t)note_at % 64], note_at, 0);
    do_paste_sfxes(clip.get(), cart, sfx_at);
    do_paste_patterns(clip.get(), cart, pattern_at);
    return 0;
}
