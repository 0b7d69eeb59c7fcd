#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# in build/, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DQUBI6_SANITIZE=ON -DQUBI6_TESTS=ON > build.log 2>&1 \
    || { cat build.log; exit 1; }
cmake --build build -j "$jobs" > build.log 2>&1 || { tail -n 80 build.log; exit 1; }
cd build
ctest --output-on-failure -j "$jobs" --timeout 600
