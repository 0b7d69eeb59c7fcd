#!/bin/sh
# Values of a hand-written config.txt as the player uses and keeps them: the console's
# volume is the level an export is rendered at and is saved back in both keys (0 keeps the
# framework's level), a level past 256 plays as 256, the tail of an over-long line is
# dropped, and a session count at the top of its range stays there.
# Usage: config_values.sh PLAYER CART (a cartridge whose effect 0 makes a sound)
set -u
player=$1
cart=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "$*"
    failed=1
}

# The samples of a WAV file, one a line.
samples() {
    od -An -v -t d2 -j 44 "$1" | tr -s ' ' '\n' | sed '/^$/d'
}

# A fresh data folder holding a config.txt of the given lines.
home_with() {
    rm -rf "$work/home"
    mkdir -p "$work/home"
    printf '%s\n' "$@" >"$work/home/config.txt"
}

# Exports effect 0 of the cartridge as NAME.wav, with the config.txt of the data folder
# and any further options given.
# Usage: export_as NAME [OPTION...]
export_as() {
    name=$1
    shift
    "$player" "$cart" -export "$name.wav" -home "$work/home" -desktop "$work/home" "$@" >/dev/null \
        2>>"$work/err" || fail "export $name failed"
    wav=$(find "$work/home" -name "$name.wav" | head -n 1)
    [ -n "$wav" ] && samples "$wav" >"$work/$name.txt" || fail "no $name.wav written"
}

# Runs the cartridge, which saves config.txt at exit.
run_once() {
    "$player" "$cart" -x -home "$work/home" -desktop "$work/home" >/dev/null 2>>"$work/err" || fail "run failed: $*"
}

has_line() {
    grep -qx "$1" "$work/home/config.txt" || fail "config.txt lacks \"$1\" ($2)"
}

home_with "sound_volume 256"
export_as full
home_with "sound_volume 256" "volume 128"
export_as half
# Volume 128 halves every sample: (128 x s) >> 8, which rounds toward minus infinity.
if ! paste "$work/full.txt" "$work/half.txt" |
    awk '{ h = $1 >= 0 ? int($1 / 2) : -int((1 - $1) / 2); if ($2 != h) bad++; if ($1 != 0) heard++ }
         END { exit !(NR > 0 && heard > 0 && bad == 0) }'; then
    fail "the export at volume 128 is not the full one halved"
fi
# The framework's -sound switch is kept as given, but the export plays it held within
# 0..256: a level above 256 must not wrap the loud samples.
home_with "sound_volume 256"
export_as switch_256 -sound 256
home_with "sound_volume 256"
export_as switch_1000 -sound 1000
cmp -s "$work/switch_256.txt" "$work/switch_1000.txt" || fail "the export at -sound 1000 differs from -sound 256"
cmp -s "$work/full.txt" "$work/switch_256.txt" || fail "the export at -sound 256 differs from the full one"

# Runs the cartridge on a config.txt of the given lines; the file it saves must hold the
# sound volume and volume given.
# Usage: saves NAME SOUND_VOLUME VOLUME LINE...
saves() {
    name=$1 sound=$2 volume=$3
    shift 3
    home_with "$@"
    run_once "$name"
    has_line "sound_volume $sound // 0..256" "$name"
    has_line "volume $volume" "$name"
}
saves "volume 128" 128 128 "sound_volume 256" "volume 128"
saves "no volume line" 200 200 "sound_volume 200"
saves "volume 0 mutes" 0 0 "sound_volume 200" "volume 0"
saves "muted" 0 96 "sound_volume 0" "volume 96"
saves "muted beyond the range" 0 256 "sound_volume 0" "volume 1000"
# The volume key replaces any level but 0, even one the framework holds within range only
# after the last line.
saves "negative sound_volume" 100 100 "sound_volume -5" "volume 100"
# Each volume line copies its own value, so a later one unmutes a negative one.
saves "later volume" 100 100 "sound_volume 200" "volume -5" "volume 100"
# The rest of a line past its 254th character is dropped, even when it reads as a key.
long_server=$(printf '%243s' '' | tr ' ' b)
saves "long line" 256 256 "sound_volume 256" "bbs_server ${long_server}volume 0"
has_line "bbs_server $long_server" "long line"
# A rest of several kilobytes, where a key starts at every ninth byte, sets nothing either.
keys=$(printf 'volume 0 %.0s' $(seq 500))
saves "very long line" 256 256 "sound_volume 256" "bbs_server ${long_server}${keys}"
has_line "bbs_server $long_server" "very long line"
# Far outside 0..7 the controllers' start leaves every player without one.
saves "joystick index" 256 256 "joystick_index -2147483648"
has_line "joystick_index -2147483648" "joystick index"

home_with "sound_volume 200" "volume 0"
export_as muted
awk '$1 != 0 { exit 1 }' "$work/muted.txt" || fail "the export at volume 0 is not silent"

home_with "sessions 2147483647"
run_once sessions
has_line "sessions 2147483647 // number of times program has been run" "sessions"
run_once sessions again
has_line "sessions 2147483647 // number of times program has been run" "sessions again"

if [ "$failed" -ne 0 ]; then
    echo "--- standard error:"
    tail -n 20 "$work/err"
fi
exit $failed
