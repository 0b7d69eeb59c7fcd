#!/bin/sh
# Copies the player into an empty folder, where no data.pod lies beside it, and expects
# "couldn't load" with the data file's path and a failing exit status.
# QUBI6_EMULATOR, when set, holds the command that runs a cross-built player (qemu-user).
# Usage: run_without_data.sh PLAYER
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/home"
cp "$1" "$work/bin/qubi6" || exit 1

# shellcheck disable=SC2086 # the emulator's words are meant to split
${QUBI6_EMULATOR:-} "$work/bin/qubi6" -home "$work/home" -desktop "$work/home" >"$work/stdout" 2>&1
status=$?
if [ "$status" -eq 0 ]; then
    echo "exit status 0 without data.pod"
    exit 1
fi
printf 'couldn'"'"'t load %s\n' "$work/bin/data.pod" >"$work/expected"
diff -u "$work/expected" "$work/stdout"
