// Worker threads: started on SDL threads named "tesk_thread", detached when their handle
// is destroyed and never joined, so the program may end while one still runs.
#include "host.h"

struct tthread {
    SDL_Thread* thread;
};

tthread* tesk_create_thread(int (*function)(void* data), void* data) {
    if (!function) return nullptr;
    auto* t = static_cast<tthread*>(tesk_malloc(sizeof(tthread)));
    if (!t) return nullptr;
    t->thread = SDL_CreateThread(function, "tesk_thread", data);
    if (!t->thread) {
        tesk_debugf("tesk_create_thread: %s\n", SDL_GetError());
        tesk_free(t);
        return nullptr;
    }
    return t;
}

void tesk_destroy_thread(tthread* thread) {
    if (!thread) return;
    SDL_DetachThread(thread->thread);
    tesk_free(thread);
}
