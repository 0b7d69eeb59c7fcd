#!/bin/sh
# Runs the plain player in a window on SDL's dummy video driver (no display needed) with a
# cartridge and the option run, waits for the first line the cartridge prints and compares
# it with the line expected. A windowed player does not end with its cartridge: it is
# stopped once the line is there.
# Usage: run_dummy_window.sh PLAYER CART EXPECTED_LINE
set -u
player=$1
cart=$2
want=$3

work=$(mktemp -d) || exit 1
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# Made before the player starts, so that the wait below never looks for it too early.
: >"$work/stdout"
SDL_VIDEODRIVER=dummy "$player" "$cart" -run -home "$work" -desktop "$work" \
    >"$work/stdout" 2>"$work/stderr" &
pid=$!
# Up to a minute, in tenths of a second.
tries=0
while [ "$(wc -l <"$work/stdout")" -lt 1 ] && [ "$tries" -lt 600 ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
done
got=$(head -n 1 "$work/stdout")
if [ "$got" != "$want" ]; then
    echo "got:      $got"
    echo "expected: $want"
    echo "--- standard error:"
    tail -20 "$work/stderr"
    exit 1
fi
exit 0
