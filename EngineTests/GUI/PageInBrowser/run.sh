#!/usr/bin/env bash
# Runs the GUI page test in the system's Chromium: run.sh <repository> <work folder> <screenshot>
# Exits with 77, which CTest reports as skipped, when node, npm or Chromium are missing
# (scripts/setup.sh installs them). playwright-core, at the version package-lock.json pins, goes
# into the work folder and drives that Chromium; no browser is downloaded.
set -euo pipefail
repository="$1"
work="$2"
screenshot="$3"
here="$(cd "$(dirname "$0")" && pwd)"

missing=()
for tool in node npm chromium; do
    command -v "$tool" > /dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "SKIPPED: the GUI page test needs ${missing[*]} (scripts/setup.sh installs them)"
    exit 77
fi

mkdir -p "$work"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" ||
    [ ! -d "$work/node_modules/playwright-core" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$work/"
    (cd "$work" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi

NODE_PATH="$work/node_modules" exec node "$here/PageTest.js" "$repository" \
    "$(command -v chromium)" "$screenshot"
