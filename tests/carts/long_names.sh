#!/bin/sh
# A cartridge of many lines that each read a long name (over 40 bytes, so not interned)
# right after a function's end: the name must outlive the function's compile state while
# the collector runs. Built here rather than committed, as it is the same line 400 times.
# Usage: long_names.sh PLAYER
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
name=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
{
    printf 'qubi-6 cartridge // long names after function ends\nversion 41\n__lua__\n'
    i=0
    while [ "$i" -lt 400 ]; do
        printf 'function f() end %s=%d\n' "$name" "$i"
        i=$((i + 1))
    done
    printf 'printh(%s)\n' "$name"
} >"$work/long_names.q6"
printf 'RUNNING: long_names.q6\n\n399\n' >"$work/long_names.expected"
sh "$(dirname "$0")/run_cart.sh" "$1" "$work" long_names
