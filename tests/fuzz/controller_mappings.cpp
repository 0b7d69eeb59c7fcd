// Controller mapping files ("sdl_controllers.txt"): any bytes go line by line through the
// reader into SDL's mapping parser.
#include "host.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int inputs = 0;
    if (inputs == 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) abort();
    }
    // SDL keeps every mapping it took: start its database afresh now and then, so that a
    // long run neither grows nor slows.
    if (++inputs % 1000 == 0) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) abort();
    }
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    tbuffer* stream = tesk_fopen_memory(bytes.data(), int32_t(bytes.size()));
    add_controller_mappings(stream);
    tesk_fclose(stream);
    return 0;
}
