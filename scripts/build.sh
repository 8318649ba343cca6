#!/usr/bin/env bash
# Configures and builds with a preset (default: dev). Usage: scripts/build.sh [preset] [extra cmake --build args]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
shift || true
jobs=${VLM_JOBS:-$(nproc)}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" "$@"
