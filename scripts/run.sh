#!/usr/bin/env bash
# Sets up, builds and starts the application: the optimised release build (build/release), as users run it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release --target velmora corrabin mirelet
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found, starting velmora on Qt's offscreen platform"
  export QT_QPA_PLATFORM=offscreen
fi
exec build/release/bin/velmora "$@"
