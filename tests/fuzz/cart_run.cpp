// Cartridge code run through the real runner for a few frames, with the whole programming
// interface: preprocessed, compiled and resumed slice by slice under the console's CPU
// budget and memory limit, drawn through the frame update and screen composition. Every
// folder the interface can write to is a temporary one.
#include "machine.h"

#include <cstdint>

using namespace fuzz_machine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = (prepare_process(), true);
    (void)prepared;
    if (size >= (size_t)CART_CODE_SIZE) return 0;
    start_machine();
    run_code(reinterpret_cast<const char*>(data), size);
    // Eight host frames at 30 frames a second: the start, then seven console frames.
    for (int frame = 0; frame < 8 && !tesk_quit; frame++)
        host_frame();
    stop_machine();
    return 0;
}
