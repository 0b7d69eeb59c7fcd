#!/bin/sh
# Runs a cartridge that prints its first random numbers twice: the generator is seeded from
# the clock at each run, so the two runs print different numbers. The seed counts seconds and
# milliseconds, so a third run a second later settles a rare tie.
# Usage: differs.sh PLAYER CART
set -u
player=$1
cart=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
run() {
    "$player" "$cart" -x -home "$work" -desktop "$work" >"$work/$1" 2>"$work/stderr" || {
        echo "run $1 failed"
        cat "$work/stderr"
        exit 1
    }
}
run first
run second
cmp -s "$work/first" "$work/second" && { sleep 1; run second; }
if cmp -s "$work/first" "$work/second"; then
    echo "two runs printed the same random numbers:"
    cat "$work/first"
    exit 1
fi
exit 0
