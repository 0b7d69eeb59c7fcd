// The download state that the main thread and the download worker share: one atomic word
// holding the state and the number of its download, so that a worker's result lands only
// on the download it was started for, never on a cancel or a newer download.
#include "shell.h"

#include <atomic>

int32_t downloading_bbs_cart = 0;
void (*update_load_download_hook)() = nullptr;

namespace {

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free);
static_assert(alignof(decltype(app.download.state)) >= std::atomic_ref<uint64_t>::required_alignment);

std::atomic_ref<uint64_t> word() {
    return std::atomic_ref<uint64_t>(app.download.state);
}

uint64_t make_word(uint32_t number, int32_t state) {
    return (uint64_t)number << 32 | (uint32_t)state;
}
uint32_t number_of(uint64_t w) {
    return (uint32_t)(w >> 32);
}
int32_t state_of(uint64_t w) {
    return (int32_t)(uint32_t)w;
}
bool running(int32_t state) {
    return state == 1 || state == -1;
}

} // namespace

int32_t get_download_state() {
    return state_of(word().load());
}

// Only the main thread changes the number, so a plain store is enough: a result the
// worker stored meanwhile is meant to be overwritten.
void set_download_state(int32_t state) {
    word().store(make_word(number_of(word().load()), state));
}

uint32_t begin_download_state(int32_t state) {
    uint32_t number = number_of(word().load()) + 1;
    word().store(make_word(number, state));
    return number;
}

int32_t finish_download_state(uint32_t number, int32_t result) {
    uint64_t expected = word().load();
    if (number_of(expected) != number || !running(state_of(expected))) return 0;
    return word().compare_exchange_strong(expected, make_word(number, result)) ? 1 : 0;
}

uint32_t get_download_number() {
    return number_of(word().load());
}

int32_t download_is_current(uint32_t number) {
    uint64_t w = word().load();
    return number_of(w) == number && running(state_of(w)) ? 1 : 0;
}

void forget_download() {
    tesk_destroy_thread(app.download.worker_thread);
    app.download.worker_thread = nullptr;
    set_download_state(0);
}
