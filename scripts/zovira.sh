#!/usr/bin/env bash
# Installs what is missing, builds the game program and its assets, and starts the game from the
# project's folder, where it finds its data ("./Data") and writes its log and settings
# ("ZoviraLog.txt", "ZoviraEngine.conf", "ZoviraKeys.conf" and others). Arguments are passed to
# the game (engine options such as "--nocin", and console commands).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-game.sh
# Without a display the game draws into an off-screen window
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
    export SDL_VIDEODRIVER=offscreen
fi
exec build/release/src/Zovira "$@"
