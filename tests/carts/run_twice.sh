#!/bin/sh
# Runs one cartridge headless twice in the same data folder, so that what the first run
# keeps (cart data) is what the second reads. The output of both runs must equal
# NAME.expected, and when NAME.q6d.txt exists the cart-data file left behind must equal it.
# QUBI6_EMULATOR, when set, holds the command that runs a cross-built player (qemu-user).
# Usage: run_twice.sh PLAYER CART_FOLDER NAME
set -u
player=$1
folder=$2
name=$3

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

cd "$folder" || exit 1
failed=0
for run in 1 2; do
    # shellcheck disable=SC2086 # the emulator's words are meant to split
    ${QUBI6_EMULATOR:-} "$player" "$name.q6" -x -home "$work" -desktop "$work" >>"$work/stdout" 2>>"$work/stderr"
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "run $run: exit status $status"
        failed=1
    fi
done
if ! diff -u "$name.expected" "$work/stdout"; then
    failed=1
fi
if [ -f "$name.q6d.txt" ]; then
    kept=$(find "$work/cdata" -name '*.q6d.txt')
    if [ "$(echo "$kept" | wc -l)" -ne 1 ] || ! cmp "$name.q6d.txt" "$kept"; then
        echo "cart data files: $kept"
        failed=1
    fi
fi
if [ "$failed" -ne 0 ]; then
    echo "--- standard error:"
    cat "$work/stderr"
fi
exit $failed
