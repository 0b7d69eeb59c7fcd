#!/usr/bin/env bash
# Installs what is missing, builds an optimised player in build-release/ and runs it:
# in a window when there is a display, headless otherwise.
#   scripts/run.sh                     boots into the demo the player ships with
#   scripts/run.sh CART.q6 [options]   runs that cartridge: in a window, or headless with
#                                      its text on standard output until it ends
set -euo pipefail
args=("$@")
cart=""
if [ ${#args[@]} -gt 0 ] && [ "${args[0]#-}" = "${args[0]}" ]; then
    cart=${args[0]}
    # The name is relative to where the command was typed, not to the repository.
    [ -e "$cart" ] && args[0]=$(realpath "$cart")
fi
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUBI6_TESTS=OFF > /dev/null
cmake --build build-release -j "$(nproc)" > /dev/null

display=1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    display=0
    export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}"
    export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
fi

if [ -z "$cart" ]; then
    # The packaged demo: its data file's head cartridge runs after the boot.
    [ "$display" -eq 1 ] || args+=(-headless)
    exec build-release/qubi6 "${args[@]}"
fi
# The plain player has no head cartridge, so the boot runs the named one. Headless, option x
# runs it at once with its text on standard output and ends with it.
if [ "$display" -eq 1 ]; then
    exec build-release/player/qubi6 "${args[@]}" -run
fi
exec build-release/player/qubi6 "${args[@]}" -x
