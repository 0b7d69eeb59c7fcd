#!/bin/sh
# Boots the player headless without a cartridge, as a user starting it would: it plays
# the boot animation and runs the head cartridge of its data file. The data file is
# built beside a copy of the player from the shipped cartridges, with a test build of the
# demo that prints "title" once its title screen has been drawn.
# QUBI6_EMULATOR, when set, holds the command that runs cross-built programs (qemu-user).
# Usage: run_boot.sh PLAYER MAKE_DATA_POD ASSETS
set -u
player=$1
make_data_pod=$2
assets=$3

work=$(mktemp -d) || exit 1
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/home"
cp "$player" "$work/bin/qubi6" || exit 1

# The test build: the last line of the title's drawing reports it.
awk '/^function draw_title\(\)$/ { inside = 1 }
     inside && /^end$/ { print " printh(\"title\")"; inside = 0 }
     { print }' "$assets/carts/moth.q6" >"$work/moth.q6"
grep -q 'printh("title")' "$work/moth.q6" || { echo "no title drawing in the demo"; exit 1; }
# shellcheck disable=SC2086 # the emulator's words are meant to split
${QUBI6_EMULATOR:-} "$make_data_pod" "$work/bin/data.pod" "$assets" "$assets/carts/boot.q6" "$work/moth.q6" \
    "$assets/carts/guide.q6" || exit 1

# shellcheck disable=SC2086
${QUBI6_EMULATOR:-} "$work/bin/qubi6" -headless -home "$work/home" -desktop "$work/home" >"$work/stdout" 2>"$work/stderr" &
pid=$!
# The animation takes about three seconds; give the whole run twenty.
i=0
while [ $i -lt 200 ]; do
    if grep -qx title "$work/stdout"; then
        exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
    i=$((i + 1))
done
echo "the demo's title screen was not reached"
echo "--- standard output:"
cat "$work/stdout"
echo "--- standard error:"
tail -20 "$work/stderr"
exit 1
