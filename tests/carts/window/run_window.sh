#!/bin/sh
# Runs the plain player in a window (an X display, virtual in CI) with a cartridge and the
# option run, as scripts/run.sh does with a display, and waits for the window to show the
# cartridge's colour rather than the boot or the demo. A CHECK script, when given, then
# looks at what the run wrote to its desktop folder (its only argument).
# Usage: run_window.sh PLAYER PROBE CART RRGGBB [CHECK]
set -u
player=$1
probe=$2
cart=$3
colour=$4
check=${5:-}

work=$(mktemp -d) || exit 1
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

SDL_VIDEODRIVER=x11 "$player" "$cart" -run -home "$work" -desktop "$work" \
    >"$work/stdout" 2>"$work/stderr" &
pid=$!
"$probe" "$colour" 60
status=$?
if [ "$status" -eq 0 ] && [ -n "$check" ]; then
    sh "$check" "$work"
    status=$?
fi
if [ "$status" -ne 0 ]; then
    echo "--- standard output:"
    cat "$work/stdout"
    echo "--- standard error:"
    tail -20 "$work/stderr"
fi
exit $status
