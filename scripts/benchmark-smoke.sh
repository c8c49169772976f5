#!/usr/bin/env bash
# Runs each benchmark program given as a smoke run (KORVANESH_BENCHMARK_SMOKE: every benchmark
# one short iteration, see Benchmarks/SmokeRun.h), in the folder where the program lies, and fails
# when one of them ends with a status other than 0 (a crash, a sanitizer's report), when a
# benchmark reports an error, or when the program prints an error line of the engine's log. The
# output goes to PROGRAM.smoke.log beside the program and is shown only in part, when it fails.
# Usage: scripts/benchmark-smoke.sh PROGRAM...
set -uo pipefail

# The engine's error lines, and the benchmark library's report of a benchmark that erred
error_lines='^\[(ERROR|FATAL)\]|ERROR OCCURRED'

failed=0
for program in "$@"; do
    folder="$(dirname "$program")"
    name="$(basename "$program")"
    log="$folder/$name.smoke.log"
    start="$SECONDS"
    (cd "$folder" && KORVANESH_BENCHMARK_SMOKE=1 "./$name") > "$log" 2>&1
    status=$?

    failure=
    if [ "$status" -gt 128 ]; then
        failure="it ended on signal $((status - 128))"
    elif [ "$status" -ne 0 ]; then
        failure="it ended with status $status"
    elif grep -qE "$error_lines" "$log"; then
        failure="it printed an error line"
    fi

    if [ -n "$failure" ]; then
        echo "--- the error lines of $log (the first 20):"
        grep -E "$error_lines" "$log" | head -n 20
        echo "--- its last 50 lines:"
        tail -n 50 "$log"
        echo "benchmark smoke run of $name failed: $failure" >&2
        failed=1
    else
        echo "benchmark smoke run of $name passed in $((SECONDS - start))s"
    fi
done
exit "$failed"
