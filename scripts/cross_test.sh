#!/usr/bin/env bash
# Builds the ARM players with scripts/cross.sh and checks them under qemu-user: the kind of
# program each is and how it takes SDL2, every end-to-end cartridge of tests/carts on each
# of them, their data files byte for byte against the x86-64 build's, and the unit tests of
# the engine, the console and the shell on 32-bit ARM (the shell's found folders that the
# 32-bit forms of readdir could not list).
#   scripts/cross_test.sh [X86_64_BUILD]    (the tree whose data.pod files are compared)
set -euo pipefail
cd "$(dirname "$0")/.."
reference=${1:-}
bash scripts/cross.sh
cmake --build build-armhf -j "$(nproc)" --target test_lua test_console test_shell >> build-armhf.log 2>&1 ||
    { tail -n 80 build-armhf.log; exit 1; }
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
check() { # NAME COMMAND...
    if "${@:2}" >"$log" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1"
        tail -n 40 "$log"
    fi
}
# The architecture, and SDL2 linked in or needed as a shared library.
kind() { # PROGRAM FILE_PATTERN SDL2_NEEDED(yes/no)
    file -L "$1" | grep -q "$2" || { file -L "$1"; return 1; }
    local needed
    needed=$(readelf -d "$1" | grep NEEDED)
    if echo "$needed" | grep -q 'libSDL2'; then [ "$3" = yes ]; else [ "$3" = no ]; fi || {
        echo "$needed"
        return 1
    }
}
check "qubi6 is 32-bit ARM with SDL2 linked in" kind dist/qubi6/qubi6 'ELF 32-bit LSB .* ARM, EABI5' no
check "qubi6_dyn is 32-bit ARM with SDL2 shared" kind dist/qubi6_dyn/qubi6_dyn 'ELF 32-bit LSB .* ARM, EABI5' yes
check "qubi6_64 is 64-bit ARM with SDL2 shared" kind dist/qubi6_64/qubi6_64 'ELF 64-bit LSB .* ARM aarch64' yes

# The data files the target's generator made equal the x86-64 build's.
if [ -n "$reference" ]; then
    for name in qubi6 qubi6_dyn qubi6_64; do
        check "$name/data.pod" cmp "$reference/data.pod" "dist/$name/data.pod"
        check "$name/player/data.pod" cmp "$reference/player/data.pod" "dist/$name/player/data.pod"
    done
fi

# The plain player runs the cartridge named with -run (headless it goes on until stopped).
plain_runs() { # PLAYER
    local work pid i=0 status=1
    work=$(mktemp -d)
    $QUBI6_EMULATOR "$1" "$PWD/tests/carts/strings.q6" -run -headless -home "$work" -desktop "$work" \
        >"$work/out" 2>&1 &
    pid=$!
    while [ $i -lt 300 ]; do
        if grep -qx "hello world" "$work/out"; then
            status=0
            break
        fi
        sleep 0.1
        i=$((i + 1))
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ $status -eq 0 ] || cat "$work/out"
    rm -rf "$work"
    return $status
}

# The cartridges, through the scripts the x86-64 tests run them with.
carts=tests/carts
for name in qubi6 qubi6_dyn qubi6_64; do
    player=$PWD/dist/$name/$name
    export QUBI6_EMULATOR=qemu-arm
    tree=build-armhf
    if [ "$name" = qubi6_64 ]; then
        QUBI6_EMULATOR=qemu-aarch64
        tree=build-arm64
    fi
    for cart in "$carts"/*.q6; do
        cart=$(basename "$cart" .q6)
        check "$name $cart" sh "$carts/run_cart.sh" "$player" "$carts" "$cart"
    done
    for cart in "$carts"/twice/*.q6; do
        cart=$(basename "$cart" .q6)
        check "$name twice/$cart" sh "$carts/run_twice.sh" "$player" "$carts/twice" "$cart"
    done
    check "$name missing cartridge" sh "$carts/run_cart.sh" "$player" "$carts/missing" missing_cart 1
    check "$name long names" sh "$carts/long_names.sh" "$player"
    check "$name without data.pod" sh "$carts/run_without_data.sh" "$player"
    check "$name plain player with -run" plain_runs "$PWD/dist/$name/player/$name"
    check "$name boots into the demo" sh "$carts/run_boot.sh" "$player" "$PWD/$tree/assets/make_data_pod" "$PWD/assets"
done
unset QUBI6_EMULATOR

for suite in lua console shell; do
    check "test_$suite on 32-bit ARM" qemu-arm "build-armhf/test_$suite" --gtest_brief=1
done
echo "cross: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
