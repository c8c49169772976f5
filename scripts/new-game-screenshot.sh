#!/usr/bin/env bash
# A first look at the game without a display: builds and starts the game as scripts/zovira.sh
# does, from the project's folder and on SDL's off-screen video driver, starts a new game once the
# main menu page has loaded, saves a picture of the window after the cell stage has run and been
# drawn for ten game ticks (into "Data/Screenshots/NewGame_<date and time>.png"), closes the game
# and says where the picture is. Exits with 0 once the picture is saved; with the game's exit code
# when that is not 0, and with 1 when no picture was saved (the game gives up waiting for the
# cell stage after two minutes).
#
# With ZOVIRA_PROGRAM set it runs that program in the working folder instead, without building
# (the game's checks in test/GameChecks.cmake run it so on their own build).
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
    "$ZOVIRA_PROGRAM" "${commands[@]}" || status=$?
else
    cd "$(dirname "$0")/.."
    bash scripts/zovira.sh "${commands[@]}" || status=$?
fi

if [ "$status" -ne 0 ]; then
    echo "new-game-screenshot: the game ended with exit code $status (its log: $PWD/ZoviraLog.txt)" >&2
    exit "$status"
fi
shot="$(sed -n "s/.*SaveScreenShot: saved the window's picture to //p" ZoviraLog.txt 2> /dev/null |
    tail -n 1)"
if [ -z "$shot" ] || [ ! -f "$shot" ]; then
    echo "new-game-screenshot: no picture was saved (the game's log: $PWD/ZoviraLog.txt)" >&2
    exit 1
fi
echo "new-game-screenshot: the new game's picture is $(realpath "$shot")"
