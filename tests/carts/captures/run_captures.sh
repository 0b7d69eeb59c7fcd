#!/bin/sh
# Captures written by the real player, opened by ordinary tools: a cartridge records a
# GIF and takes a screenshot (ImageMagick's identify reads them), and -export writes a
# sound effect as a WAV file (sox reads it). Without those tools their checks are skipped
# with a message; the sizes are checked in any case. The GIFs of the flip's capture and of
# the main loop's keep the bytes they have always had (with Debian's giflib 5.2).
# Usage: run_captures.sh PLAYER FOLDER
set -u
player=$1
folder=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "$*"
    failed=1
}

cd "$folder" || exit 1
"$player" square.q6 -x -home "$work" -desktop "$work/desk" >"$work/out" 2>"$work/err" || fail "square.q6 failed"
gif=$(find "$work/appdata" -name '*.gif' | head -n 1)
png=$(find "$work/appdata" -name '*.png' | head -n 1)
[ -n "$gif" ] || fail "no gif written"
[ -n "$png" ] || fail "no screenshot written"
gif_bytes() {
    [ -z "$1" ] || [ "$(sha256sum <"$1" | cut -d' ' -f1)" = "$2" ] || fail "$1 holds other bytes"
}
gif_bytes "$gif" 5d96ca3c08b26949bdfa66059e64a0b5840ab4e42099d2cfeee39fde32afa200

"$player" second.q6 -x -home "$work/second" -desktop "$work/desk" >"$work/out" 2>>"$work/err" ||
    fail "second.q6 failed"
second=$(find "$work/second" -name '*.gif' | head -n 1)
[ -n "$second" ] || fail "no gif of one second written"
gif_bytes "$second" 59c3ea0e95a1d26bfd84834ba6ee5188ee8f893c8559229f4734abdf8fa512c8

"$player" tune.q6 -export music.wav -home "$work" -desktop "$work/desk" >"$work/export" 2>>"$work/err" ||
    fail "export failed"
printf 'sfx 0 :: ticks 512\nwrote 1 file \n' | cmp -s - "$work/export" || fail "export printed: $(cat "$work/export")"
wav=$(find "$work/appdata" -name music.wav | head -n 1)
if [ -z "$wav" ]; then
    fail "no music.wav written"
else
    size=$(wc -c <"$wav")
    [ "$size" -eq 187436 ] || fail "music.wav is $size bytes"
fi

if command -v identify >/dev/null 2>&1; then
    if [ -n "$gif" ]; then
        frames=$(identify "$gif" | wc -l)
        [ "$frames" -eq 90 ] || fail "gif has $frames frames"
        sizes=$(identify -format '%w %h %T\n' "$gif" | sort -u)
        [ "$sizes" = "128 128 3" ] || fail "gif frames (width height delay): $sizes"
    fi
    [ -z "$png" ] || [ "$(identify -format '%w %h' "$png")" = "512 512" ] || fail "screenshot: $(identify "$png")"
else
    echo "identify (ImageMagick) not installed: GIF and PNG not opened in a viewer"
fi
if command -v sox >/dev/null 2>&1; then
    if [ -n "$wav" ]; then
        [ "$(sox --i -r "$wav")" = 22050 ] || fail "wav rate: $(sox --i -r "$wav")"
        [ "$(sox --i -c "$wav")" = 1 ] || fail "wav channels: $(sox --i -c "$wav")"
        [ "$(sox --i -b "$wav")" = 16 ] || fail "wav bits: $(sox --i -b "$wav")"
        [ "$(sox --i -s "$wav")" = 93696 ] || fail "wav samples: $(sox --i -s "$wav")"
    fi
else
    echo "sox not installed: WAV not opened in a player"
fi

if [ "$failed" -ne 0 ]; then
    echo "--- standard error:"
    tail -n 20 "$work/err"
fi
exit $failed
