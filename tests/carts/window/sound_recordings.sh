#!/bin/sh
# The recordings of sound_layout.q6: "silenced" (an effect on the song's channel) holds
# only zeros, "heard" (the effect on another channel) holds the song.
# Usage: sound_recordings.sh DESKTOP
set -u
failed=0
# The largest magnitude among the samples of a WAV file, and their count.
peak() {
    od -An -v -t d2 -j 44 "$1" |
        awk '{ for (i = 1; i <= NF; i++) { v = $i < 0 ? -$i : $i; if (v > m) m = v; n++ } }
             END { print n + 0, m + 0 }'
}
for name in silenced heard; do
    if [ ! -f "$1/$name.wav" ]; then
        echo "no $name.wav recorded"
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
set -- $(peak "$1/silenced.wav") $(peak "$1/heard.wav")
# The cartridge records for 30 frames, a second; a fifth of one is enough to tell.
[ "$1" -ge 4410 ] || { echo "silenced.wav has $1 samples"; failed=1; }
[ "$3" -ge 4410 ] || { echo "heard.wav has $3 samples"; failed=1; }
[ "$2" -eq 0 ] || { echo "the song was heard under the effect: peak $2"; failed=1; }
[ "$4" -gt 1000 ] || { echo "the song was not heard beside the effect: peak $4"; failed=1; }
exit $failed
