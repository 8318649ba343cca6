#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh dev --target velmora corrabin mirelet
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found, starting velmora on Qt's offscreen platform"
  export QT_QPA_PLATFORM=offscreen
fi
exec build/dev/bin/velmora "$@"
