#!/usr/bin/env bash
# Configures and builds one build folder: build.sh <folder> [extra CMake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
folder="$1"
shift
cmake -S . -B "$folder" -G Ninja "$@"
cmake --build "$folder"
