#!/usr/bin/env bash
# Installs what is missing, builds and runs the main program.
# ZoviraTest does not exist yet: until it does, this builds the engine and runs its own tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd build/release/EngineTests
exec ./EngineTests "$@"
