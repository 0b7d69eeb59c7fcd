#!/usr/bin/env bash
# Installs what is missing and builds the ARM players with Debian's cross toolchains:
#   dist/qubi6/qubi6          32-bit ARM, SDL2 linked in
#   dist/qubi6_dyn/qubi6_dyn  32-bit ARM, SDL2 as a shared library
#   dist/qubi6_64/qubi6_64    64-bit ARM, SDL2 as a shared library
# each with its "data.pod" beside it. The 32-bit tree (build-armhf/) also holds the engine's
# and the console's unit tests, which ctest runs through qemu-arm.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
arches=(armhf arm64)
for arch in "${arches[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
done
packages=(cmake pkg-config lld file qemu-user crossbuild-essential-armhf crossbuild-essential-arm64
          libgtest-dev:armhf)
for arch in "${arches[@]}"; do
    for p in libsdl2-dev libgif-dev liblz4-dev libpng-dev zlib1g-dev libminizip-dev; do
        packages+=("$p:$arch")
    done
done
bash scripts/deps.sh "${packages[@]}"

# The generators of data.pod and of the help pages are built for the target and run through
# qemu-user (the toolchain files name it), so the target's own pod and cartridge writers make
# its data file.
jobs=$(nproc)
configure() { # TREE TOOLCHAIN [OPTIONS]
    cmake -S . -B "$1" -DCMAKE_TOOLCHAIN_FILE="cmake/$2.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DQUBI6_WERROR=ON "${@:3}" > "$1.log" 2>&1 || { cat "$1.log"; exit 1; }
}
build() { # TREE TARGETS...
    cmake --build "$1" -j "$jobs" --target "${@:2}" >> "$1.log" 2>&1 || { tail -n 80 "$1.log"; exit 1; }
}
# One 32-bit tree makes both 32-bit players from the same objects; its tests are built by
# scripts/cross_test.sh.
configure build-armhf armhf -DQUBI6_SDL2_LINKED_IN=ON -DQUBI6_TESTS=ON
build build-armhf qubi6 qubi6_static plain_player
configure build-arm64 arm64 -DQUBI6_TESTS=OFF
build build-arm64 qubi6 plain_player

# One folder per program, with "data.pod" beside it, and in player/ the plain player beside
# a data file without the demo, which runs the cartridge named with -run.
deliver() { # TREE PROGRAM NAME
    local to=dist/$3
    rm -rf "$to"
    mkdir -p "$to/player"
    cp "$1/$2" "$to/$3"
    cp "$1/data.pod" "$to/data.pod"
    cp "$1/$2" "$to/player/$3"
    cp "$1/player/data.pod" "$to/player/data.pod"
    echo "built $to/$3"
}
deliver build-armhf qubi6_static qubi6
deliver build-armhf qubi6 qubi6_dyn
deliver build-arm64 qubi6 qubi6_64
