#!/usr/bin/env bash
# A first look at the game without a display: builds and starts the game as scripts/zovira.sh
# does, from the project's folder and on SDL's off-screen video driver, starts a new game once the
# main menu page has loaded, saves a picture of the window after the cell stage has run and been
# drawn for ten game ticks (into "Data/Screenshots/NewGame_<date and time>.png"), closes the game
# and says where the picture is. Exits with 0 once a picture of the stage is saved. Otherwise it
# says why and exits with another code: the build's when the build failed (the game was not
# started), the game's exit code when that is not 0, and 1 when the game logged errors (they are
# shown), saved no picture (the game gives up waiting for the cell stage after two minutes) or
# saved a picture with nothing of the stage (its water shows in less than a quarter of it).
#
# With ZOVIRA_PROGRAM set it runs that program in the working folder instead, without building,
# and judges the picture with the program ZOVIRA_REGIONS (test/screenshot_regions.cpp); the
# game's checks in test/GameChecks.cmake run it so on their own build.
set -euo pipefail

# Console commands, run once the engine has started: start a new game when the page says it has
# loaded, and on each game tick count the ticks of the cell stage, save the picture at the tenth
# and close the game
commands=(
    --nocin
    "ADDVAR int shotWaited = 0"
    "ADDVAR int shotStageTicks = 0"
    "ADDFUNC int shotTick(Event@ event) { if (GetZoviraGame().getCellStage() is null) { if (++shotWaited < 2400) return 0; LOG_ERROR('new-game-screenshot: no cell stage after two minutes, closing'); GetKorvaneshApplication().MarkAsClosing(); return -1; } if (++shotStageTicks < 10) return 0; GetEngine().GetWindowEntity().SaveScreenShot('Data/Screenshots/NewGame_'); GetKorvaneshApplication().MarkAsClosing(); return -1; }"
    "ADDVAR EventListener@ shotListener = EventListener(@shotTick, null)"
    "shotListener.RegisterForEvent(EVENT_TYPE_TICK)"
    "ADDFUNC int shotStartGame(GenericEvent@ event) { GetZoviraGame().startNewGame(); return -1; }"
    "ADDVAR EventListener@ shotPageListener = EventListener(null, @shotStartGame)"
    "shotPageListener.RegisterForEvent('PageLoaded')"
)

export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
status=0
if [ -n "${ZOVIRA_PROGRAM:-}" ]; then
    regions="${ZOVIRA_REGIONS:?names the program that reads the regions of a picture}"
    "$ZOVIRA_PROGRAM" "${commands[@]}" || status=$?
else
    cd "$(dirname "$0")/.."
    bash scripts/build-game.sh ScreenshotRegions || status=$?
    if [ "$status" -ne 0 ]; then
        echo "new-game-screenshot: the build failed (exit code $status), the game was not started" >&2
        exit "$status"
    fi
    regions=build/release/test/ScreenshotRegions
    build/release/src/Zovira "${commands[@]}" || status=$?
fi

# What the game's log says, when it wrote one: where to read more, its error lines and the
# picture it saved
log=ZoviraLog.txt
more=""
errors=0
shot=""
if [ -f "$log" ]; then
    more=" (the game's log: $PWD/$log)"
    errors="$(grep -c -F '[ERROR]' "$log" || true)"
    shot="$(sed -n "s/.*SaveScreenShot: saved the window's picture to //p" "$log" | tail -n 1)"
fi

# The game's own error lines, at most 20 of them
if [ "$errors" -gt 0 ]; then
    echo "new-game-screenshot: the game logged $errors error lines$more:" >&2
    # head may end before grep has written all, which pipefail would take for a failure
    grep -F '[ERROR]' "$log" | head -n 20 >&2 || true
    if [ "$errors" -gt 20 ]; then
        echo "... and $((errors - 20)) more" >&2
    fi
fi
if [ "$status" -ne 0 ]; then
    echo "new-game-screenshot: the game ended with exit code $status$more" >&2
    exit "$status"
fi
if [ "$errors" -gt 0 ]; then
    exit 1
fi

if [ -z "$shot" ] || [ ! -f "$shot" ]; then
    echo "new-game-screenshot: no picture was saved$more" >&2
    exit 1
fi

# The stage's water, blue well above green above red, shows in most squares of a 32 by 18 grid
# over the picture; a picture without the stage (black, or the page alone) shows it in few
if ! cells="$("$regions" "$shot" 32 18)"; then
    echo "new-game-screenshot: the picture $shot cannot be read: $cells" >&2
    exit 1
fi
water="$(awk '$1 == "cell" && $5 > $4 && $6 - $5 >= 25 { water++ } END { print water + 0 }' \
    <<< "$cells")"
if [ "$water" -lt 144 ]; then
    echo "new-game-screenshot: the picture $(realpath "$shot") shows nothing of the stage (its" \
        "water is in $water of 576 squares)$more" >&2
    exit 1
fi
echo "new-game-screenshot: the new game's picture is $(realpath "$shot")"
