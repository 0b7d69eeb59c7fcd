#!/bin/sh
# Runs one cartridge headless through the player, with its data folder and desktop in a
# fresh temporary folder, and compares standard output with NAME.expected. The words of
# NAME.args, when there is one, come before the cartridge's name on the command line; the
# run must end with the status in NAME.status (1 after an error report), else with 0.
# QUBI6_EMULATOR, when set, holds the command that runs a cross-built player (qemu-user).
# Usage: run_cart.sh PLAYER CART_FOLDER NAME [EXIT_STATUS]
set -u
player=$1
folder=$2
name=$3
want_status=${4:-0}
if [ $# -lt 4 ] && [ -f "$folder/$name.status" ]; then
    want_status=$(cat "$folder/$name.status")
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

cd "$folder" || exit 1
args=""
if [ -f "$name.args" ]; then
    args=$(cat "$name.args")
fi
# shellcheck disable=SC2086 # the words of the args file and of the emulator are meant to split
${QUBI6_EMULATOR:-} "$player" $args "$name.q6" -x -home "$work" -desktop "$work" >"$work/stdout" 2>"$work/stderr"
status=$?

failed=0
if [ "$status" -ne "$want_status" ]; then
    echo "exit status $status, expected $want_status"
    failed=1
fi
if ! diff -u "$name.expected" "$work/stdout"; then
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    echo "--- standard error:"
    cat "$work/stderr"
fi
exit $failed
