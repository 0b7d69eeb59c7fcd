#!/bin/sh
# The console's settings survive a restart: a run with options writes them to
# config.txt at exit, and a second run without options reads them back and writes the
# same values again.
# Usage: config_round_trip.sh PLAYER CART
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

"$1" "$2" -x -volume 77 -gif_len 9 -home "$work" -desktop "$work" >/dev/null 2>"$work/stderr1" || exit 1
cp "$work/config.txt" "$work/first.txt"
"$1" "$2" -x -home "$work" -desktop "$work" >/dev/null 2>"$work/stderr2" || exit 1

failed=0
for line in "version 0.2.5g" "volume 77" "gif_len 9"; do
    for file in first.txt config.txt; do
        if ! grep -qx "$line" "$work/$file"; then
            echo "$file lacks \"$line\""
            failed=1
        fi
    done
done
exit $failed
