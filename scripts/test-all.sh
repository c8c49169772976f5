#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds once with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (the CMake preset "sanitize"), runs clang-tidy over what the change
# touched, and runs every test case and every fuzz target's saved inputs there, and every benchmark
# once in a short smoke run; then builds the engine and its threaded tests with ThreadSanitizer and
# runs them, and runs every fuzz target for a short time from the sanitizer build. Compiler
# warnings fail the builds. Test cases run through ctest with a time-out each, as many at once as
# the machine has cores, and their output is shown only when they fail. Each step prints the time
# it took, and the run ends with a table of them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

step_times=()
current_step=
# step NAME COMMAND...: runs one step and notes its time
step() {
    current_step="$1"
    shift
    local start="$SECONDS"
    echo "==> $current_step"
    "$@"
    local took=$((SECONDS - start))
    step_times+=("$(printf '%-24s %3dm %02ds' "$current_step" $((took / 60)) $((took % 60)))")
    echo "==> $current_step: ${took}s"
    current_step=
}
print_step_times() {
    # Only the script itself reports, not a subshell of it
    if [ "$BASHPID" != "$$" ]; then
        return
    fi
    echo "==> Step times (whole run $((SECONDS / 60))m $((SECONDS % 60))s):"
    printf '    %s\n' "${step_times[@]}"
    if [ -n "$current_step" ]; then
        echo "==> Failed in step: $current_step"
    fi
}
trap print_step_times EXIT

# The tracked C++ sources as clang-format 14 writes them with the project's settings (the fuzz
# inputs are data, whatever their names)
check_format() {
    git ls-files -z -- '*.cpp' '*.h' ':!:Fuzz/Corpus/*' ':!:Fuzz/Reproducers/*' |
        xargs -0 -n 50 -P "$jobs" clang-format-14 --dry-run -Werror
}

# CTest keeps its test names in lists, which a ";" splits: a test case named with one would run
# as two tests that match no case. The test framework reads a name that starts with a quote as a
# quoted one, which matches no case either. (Its listing exits with the number of cases.)
check_test_names() {
    local program names
    for program in "$@"; do
        names="$(cd "$(dirname "$program")" && "./$(basename "$program")" --list-test-names-only)" ||
            true
        if [ -z "$names" ]; then
            echo "$program lists no test cases" >&2
            return 1
        fi
        if grep -E '^"|;' <<< "$names"; then
            echo "test names above, in $program, hold a ';' or start with a quote:" \
                "ctest cannot run them" >&2
            return 1
        fi
    done
}

# The engine's own test cases run in a few processes here, as many as the machine has cores, each
# with every n-th case: under the sanitizers each start of the program costs about a second, which
# over some five hundred cases would outweigh the tests. A process's output is shown only when one
# of its cases fails, and the test log shows only the lines of the cases that failed. The cases
# run are counted against those listed, so that none is left out unseen. Every other test runs
# through ctest.
run_engine_tests() {
    local folder=build/sanitize/EngineTests slice failed=0 listed ran=0 count
    local -a pids=()
    # The listing exits with the number of cases
    (cd "$folder" && ./EngineTests --list-test-names-only > EngineTests.names) || true
    listed="$(grep -c . "$folder/EngineTests.names")"
    for ((slice = 0; slice < jobs; slice++)); do
        # A name in such a file is a test spec: the characters that mean more there are escaped
        sed 's/[],[*\\"]/\\&/g' "$folder/EngineTests.names" |
            awk -v slices="$jobs" -v slice="$slice" 'NF && (NR - 1) % slices == slice' \
                > "$folder/EngineTests.$slice.names"
        (cd "$folder" && timeout 1800 ./EngineTests --quiet-log -f "EngineTests.$slice.names" \
            > "EngineTests.$slice.log" 2>&1) &
        pids+=("$!")
    done
    for ((slice = 0; slice < jobs; slice++)); do
        if ! wait "${pids[$slice]}"; then
            cat "$folder/EngineTests.$slice.log"
            failed=1
        fi
        count="$(grep -oE 'in [0-9]+ test cases?' "$folder/EngineTests.$slice.log" |
            grep -oE '[0-9]+' || echo 0)"
        ran=$((ran + count))
    done
    if [ "$failed" -ne 0 ]; then
        return 1
    fi
    if [ "$ran" -ne "$listed" ]; then
        echo "the engine's tests ran $ran cases of the $listed listed" >&2
        return 1
    fi
    echo "the engine's tests: all $ran cases passed in $jobs processes"
}

# The campaigns are independent: as many run at once as the machine has cores. Each runs for 20
# seconds from its seeds and reproducers, and any finding fails the run.
run_fuzz_campaigns() {
    local source
    for source in Fuzz/*Target.cpp; do
        basename "$source" Target.cpp
    done | KORVANESH_FUZZ_BUILT=1 xargs -P "$jobs" -I{} bash scripts/fuzz.sh {} 20
}

step "set-up" bash scripts/setup.sh
step "format check" check_format

step "sanitizer configure" cmake --preset sanitize -DKORVANESH_WARNINGS_AS_ERRORS=ON
step "sanitizer build" cmake --build --preset sanitize
step "clang-tidy" python3 scripts/tidy-changed.py build/sanitize
# No display here: windows open on SDL's dummy video driver
export SDL_VIDEODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
step "test names" check_test_names build/sanitize/EngineTests/EngineTests \
    build/sanitize/ZoviraUnitTests/ZoviraUnitTests build/sanitize/test/ZoviraTest
step "tests and fuzz replays" ctest --preset sanitize -j"$jobs" --label-exclude EngineTests
step "engine tests" run_engine_tests
# Every benchmark once, one short iteration each, so that none can crash, err or log an error
# unseen
step "benchmark smoke run" bash scripts/benchmark-smoke.sh \
    build/sanitize/Benchmarks/EngineBenchmarks build/sanitize/Benchmarks/ZoviraBenchmarks

step "tsan configure" cmake --preset tsan -DKORVANESH_WARNINGS_AS_ERRORS=ON
step "tsan build" cmake --build --preset tsan
step "tsan tests" ctest --preset tsan -j"$jobs"

step "fuzz campaigns" run_fuzz_campaigns
