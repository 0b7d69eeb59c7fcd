#!/usr/bin/env bash
# Installs what is missing, builds an optimised player in build-release/ and runs it:
# in a window when there is a display, headless otherwise.
#   scripts/run.sh [cartridge] [options]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUBI6_TESTS=OFF > /dev/null
cmake --build build-release -j "$(nproc)" > /dev/null
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}"
    export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
    args+=(-headless)
fi
exec build-release/qubi6 "${args[@]}"
