#!/usr/bin/env bash
# Installs what is missing, builds and runs the main program, ZoviraTest, from the project's
# folder, where it finds the game's data ("./Data") and writes its logs ("./Test/"). Only the
# program and what it links are built.
# Arguments are passed to the program (test case names, tags, the test framework's options).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release --target ZoviraTest
exec build/release/test/ZoviraTest "$@"
