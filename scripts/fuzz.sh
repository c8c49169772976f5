#!/usr/bin/env bash
# Runs one fuzzing campaign: fuzz.sh TARGET [SECONDS] [libFuzzer options...]
# TARGET is a reader's name in Fuzz/ (ValuePacket, ObjectFile, ...). The campaign starts from the
# target's seeds and saved reproducers, keeps what it learns in build/fuzz/corpus/TARGET and
# writes a failing input to build/fuzz/findings/TARGET/; it fails on a finding. Builds the
# engine and the target with clang in build/fuzz first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
    echo "usage: $0 TARGET [SECONDS] [libFuzzer options...]" >&2
    exit 2
fi
target="${1#Fuzz}"
seconds="${2:-60}"
shift $(($# < 2 ? $# : 2))

if [ ! -f "Fuzz/${target}Target.cpp" ]; then
    echo "fuzz: no target ${target} in Fuzz/" >&2
    exit 2
fi

folder=build/fuzz
if [ ! -f "$folder/build.ninja" ]; then
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++-14 -DKORVANESH_FUZZ=ON
fi
# Campaigns run side by side set KORVANESH_FUZZ_BUILT once the targets are built, so that they do
# not run the build tool in one folder at the same time
if [ -z "${KORVANESH_FUZZ_BUILT:-}" ]; then
    cmake --build "$folder" --target "Fuzz${target}"
fi

# Absolute paths: a target may work in a folder of its own
corpus="$PWD/$folder/corpus/$target"
findings="$PWD/$folder/findings/$target"
mkdir -p "$corpus" "$findings"
seeds=("$PWD/Fuzz/Corpus/$target")
if [ -d "Fuzz/Reproducers/$target" ]; then
    seeds+=("$PWD/Fuzz/Reproducers/$target")
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The readers log what they refuse; the output is closed so that only the fuzzer reports
exec "$folder/Fuzz/Fuzz${target}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
    "$corpus" "${seeds[@]}"
