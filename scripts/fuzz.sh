#!/usr/bin/env bash
# Builds one fuzz target with clang's libFuzzer in build-fuzz/ and runs it from its seed corpus.
#   scripts/fuzz.sh TARGET [seconds] [extra libFuzzer options]
# TARGET is the name of a source in tests/fuzz/ (pod, cart_text, ...). A crash input found is
# copied into tests/fuzz/regressions/TARGET/, which CI replays from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
    echo "usage: scripts/fuzz.sh TARGET [seconds] [libFuzzer options]"
    ls tests/fuzz/*.cpp | sed -e 's|tests/fuzz/||' -e 's|\.cpp$||' | grep -v '^fuzz_main$'
    exit 2
fi
target=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
[ -f "tests/fuzz/$target.cpp" ] || { echo "no fuzz target tests/fuzz/$target.cpp"; exit 2; }
bash scripts/deps.sh
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUBI6_FUZZ=ON \
    -DQUBI6_TESTS=OFF > build-fuzz.log 2>&1 || { cat build-fuzz.log; exit 1; }
cmake --build build-fuzz -j 3 --target "fuzz_$target" >> build-fuzz.log 2>&1 \
    || { tail -n 60 build-fuzz.log; exit 1; }

# The working corpus grows in build-fuzz; the repository keeps only the small seeds.
work=build-fuzz/corpus/$target
crashes=build-fuzz/crashes/$target
mkdir -p "$work" "$crashes"
# Console text on standard output is dropped; a run over 30 seconds counts as a hang.
options=(-max_total_time="$seconds" -artifact_prefix="$crashes/" -print_final_stats=1 -close_fd_mask=1
         -timeout=30)

# A dictionary takes in another through a line "#include NAME.dict"; libFuzzer reads one file.
expand_dict() {
    local line
    while IFS= read -r line; do
        case $line in
        '#include '*) expand_dict "tests/fuzz/${line#\#include }" ;;
        *) printf '%s\n' "$line" ;;
        esac
    done <"$1"
}
if [ -f "tests/fuzz/$target.dict" ]; then
    expand_dict "tests/fuzz/$target.dict" >"build-fuzz/$target.dict"
    options+=(-dict="build-fuzz/$target.dict")
fi
seeds=()
[ -d "tests/fuzz/corpus/$target" ] && seeds+=("tests/fuzz/corpus/$target")
status=0
"build-fuzz/tests/fuzz/fuzz_$target" "${options[@]}" "$@" "$work" "${seeds[@]}" || status=$?

# Crashes, leaks, hangs and memory blow-ups fail; slow units are only worth a look. They are
# moved, not copied, so that a later run neither reports them again nor brings back a
# regression input that was since removed.
found=$(find "$crashes" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \))
if [ -n "$found" ]; then
    mkdir -p "tests/fuzz/regressions/$target"
    mv $found "tests/fuzz/regressions/$target/"
    echo "$(echo "$found" | wc -l) failing input(s) moved to tests/fuzz/regressions/$target/"
fi
exit "$status"
