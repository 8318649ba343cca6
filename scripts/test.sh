#!/usr/bin/env bash
# Sets up, builds and runs every test. Under CI the benchmarks are not built.
set -euo pipefail
cd "$(dirname "$0")/.."
default_preset=dev
[ "${CI:-}" = "true" ] && default_preset=ci
preset=${VLM_PRESET:-$default_preset}
jobs=${VLM_JOBS:-$(nproc)}
scripts/setup.sh
scripts/build.sh "$preset"
ctest --preset "$preset" -j "$jobs" --timeout 600
