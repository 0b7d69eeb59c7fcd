#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# in build/, and runs every test. Both builds treat warnings as errors: the optimised one
# (build-check/, the player and the benchmarks) warns about things the other does not.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DQUBI6_SANITIZE=ON -DQUBI6_TESTS=ON \
    -DQUBI6_WERROR=ON > build.log 2>&1 || { cat build.log; exit 1; }
cmake --build build -j "$jobs" > build.log 2>&1 || { tail -n 80 build.log; exit 1; }
cmake -S . -B build-check -DCMAKE_BUILD_TYPE=Release -DQUBI6_TESTS=OFF -DQUBI6_WERROR=ON \
    > build-check.log 2>&1 || { cat build-check.log; exit 1; }
cmake --build build-check -j "$jobs" > build-check.log 2>&1 || { tail -n 80 build-check.log; exit 1; }
cd build
ctest --output-on-failure -j "$jobs" --timeout 600
