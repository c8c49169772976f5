#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test case; then runs the thread pool and file watching tests under
# ThreadSanitizer, and every fuzz target for a short time with clang. Test cases run through
# ctest with a time-out each, as many at once as the machine has cores, and their output is
# shown only when they fail.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"

bash scripts/build.sh build/sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVANESH_SANITIZE=ON
# No display here: windows open on SDL's dummy video driver
export SDL_VIDEODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The engine's own test cases run in one process here: under the sanitizers each start of the
# program costs about a second, which over some five hundred cases would outweigh the tests.
# Their log is shown only when a case fails. Every other test runs through ctest.
ctest --test-dir build/sanitize --output-on-failure -j"$jobs" --label-exclude EngineTests
if ! (cd build/sanitize/EngineTests && timeout 1800 ./EngineTests > EngineTests.log 2>&1); then
    cat build/sanitize/EngineTests/EngineTests.log
    exit 1
fi
tail -n 2 build/sanitize/EngineTests/EngineTests.log

# Under ThreadSanitizer only the engine tests that exercise threads are built and run
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANESH_TSAN=ON
cmake --build build/tsan --target EngineTests
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build/tsan/EngineTests --output-on-failure -j"$jobs"

# Fuzzing: the engine and the fuzz targets alone, built with clang (unoptimised, which builds
# fastest); each target runs for 20 seconds from its seeds and reproducers, and any finding fails
# the run
bash scripts/build.sh build/fuzz -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++-14 -DKORVANESH_FUZZ=ON
# The campaigns are independent: as many run at once as the machine has cores
for source in Fuzz/*Target.cpp; do
    basename "$source" Target.cpp
done | KORVANESH_FUZZ_BUILT=1 xargs -P "$jobs" -I{} bash scripts/fuzz.sh {} 20
