#!/bin/sh
# Packs store.q6 as the head cartridge and shelf.q6 beside it into a data file next to a
# copy of the player, boots it headless twice in one data folder and compares the head
# cartridge's output of both runs with store.expected: what it stores into the packaged
# cartridge comes back with the bytes it did not store, also in the second run.
# Usage: run_packaged.sh PLAYER MAKE_DATA_POD ASSETS
set -u
player=$1
make_data_pod=$2
assets=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/home"
cp "$player" "$work/bin/qubi6" || exit 1
"$make_data_pod" "$work/bin/data.pod" "$assets" "$assets/carts/boot.q6" "$here/store.q6" "$here/shelf.q6" \
    >"$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }

failed=0
for run in 1 2; do
    # The boot animation takes about three seconds; the cartridge ends the run itself.
    timeout 60 "$work/bin/qubi6" -headless -home "$work/home" -desktop "$work/home" \
        >"$work/out$run" 2>>"$work/stderr"
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "run $run: exit status $status"
        failed=1
    fi
    grep -E '^(before|cstore|after) ' "$work/out$run" >>"$work/stdout"
done
if ! diff -u "$here/store.expected" "$work/stdout"; then
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    echo "--- standard error:"
    tail -20 "$work/stderr"
fi
exit $failed
