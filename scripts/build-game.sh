#!/usr/bin/env bash
# Installs what is missing and builds the game program and its assets in the release build
# ("build/release"), with the further targets given as arguments
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release --target Zovira GameAssets "$@"
