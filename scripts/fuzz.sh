#!/usr/bin/env bash
# Runs one fuzzing campaign: fuzz.sh TARGET [SECONDS] [libFuzzer options...]
# TARGET is a reader's name in Fuzz/ (ValuePacket, ObjectFile, ...). The campaign starts from the
# target's seeds and saved reproducers, keeps what it learns in build/sanitize/fuzz/corpus/TARGET
# and writes a failing input to build/sanitize/fuzz/findings/TARGET/; it fails on a finding. The
# dictionaries in Fuzz/Dictionaries/TARGET/ (libFuzzer's format), when there are any, are joined
# and given to the fuzzer. It runs in the clang sanitizer build, build/sanitize (the one CI
# builds), configuring it first where it is missing, and builds the target there.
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

folder=build/sanitize
if [ ! -f "$folder/build.ninja" ]; then
    cmake --preset sanitize
fi
if ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$folder/CMakeCache.txt"; then
    echo "fuzz: $folder is not built with clang, so its fuzz targets only replay inputs;" \
        "remove it, and this script configures it with clang" >&2
    exit 2
fi
# Campaigns run side by side set KORVANESH_FUZZ_BUILT once the targets are built, so that they do
# not run the build tool in one folder at the same time
if [ -z "${KORVANESH_FUZZ_BUILT:-}" ]; then
    cmake --build "$folder" --target "Fuzz${target}"
fi

# Absolute paths: a target may work in a folder of its own
corpus="$PWD/$folder/fuzz/corpus/$target"
findings="$PWD/$folder/fuzz/findings/$target"
mkdir -p "$corpus" "$findings"
seeds=("$PWD/Fuzz/Corpus/$target")
if [ -d "Fuzz/Reproducers/$target" ]; then
    seeds+=("$PWD/Fuzz/Reproducers/$target")
fi
program="$PWD/$folder/Fuzz/Fuzz${target}"
dictionary=()
if compgen -G "Fuzz/Dictionaries/$target/*.dict" > /dev/null; then
    joined="$PWD/$folder/fuzz/$target.dict"
    cat "Fuzz/Dictionaries/$target/"*.dict > "$joined"
    dictionary=(-dict="$joined")
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The fuzzer runs in the findings folder, so that whatever else it writes (the logs of -jobs, a
# crash input under options that name no folder) stays in the build folder. The readers log what
# they refuse; the output is closed so that only the fuzzer reports.
cd "$findings"
exec "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" "${dictionary[@]}" "$@" \
    "$corpus" "${seeds[@]}"
