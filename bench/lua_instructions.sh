#!/bin/sh
# Instruction counts (valgrind's cachegrind, no cache model) of each script of bench/lua in
# the engine's test host and in stock lua5.2, start-up taken off the stock count. Counts do
# not depend on the machine's load, where CPU times do.
# Usage: bench/lua_instructions.sh BUILD_DIR [SCRIPT...]
set -e
build=${1:?usage: $0 BUILD_DIR [SCRIPT...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- "$here"/lua/*.lua
prelude='cocreate=coroutine.create coresume=coroutine.resume yield=coroutine.yield'
count() {
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*I *refs: *//p' | tr -d ,
}
startup=$(count lua5.2 -e "$prelude" -e '')
printf '%-16s %14s %14s %7s\n' script engine lua5.2 ratio
for script in "$@"; do
    ours=$(count "$build/bench/bench_lua_scripts" --run "$script")
    stock=$(($(count lua5.2 -e "$prelude" "$script") - startup))
    printf '%-16s %14d %14d %7s\n' "$(basename "$script")" "$ours" "$stock" \
        "$(awk "BEGIN { printf \"%.2f\", $ours / $stock }")"
done
