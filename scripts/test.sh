#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${VLM_PRESET:-dev}
jobs=${VLM_JOBS:-$(nproc)}
scripts/setup.sh
scripts/build.sh "$preset"
ctest --preset "$preset" -j "$jobs" --timeout 600
