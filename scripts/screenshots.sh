#!/usr/bin/env bash
# Renders the application's windows and main states offscreen into build/dev/screenshots/*.png, from a
# throw-away data folder (the user's own data is not touched).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh dev --target velmora-screenshots >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
out="$PWD/build/dev/screenshots"
rm -rf "$out"
build/dev/bin/velmora-screenshots "$out"
