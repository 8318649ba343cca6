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
# Most tests wait on services, processes and the loopback rather than compute, so at least four run at once
# even on two cores; each keeps the limit its program declares (600 s is only the default for one that declares
# none).
test_jobs=${VLM_TEST_JOBS:-$((jobs > 4 ? jobs : 4))}
ctest --preset "$preset" -j "$test_jobs" --timeout 600
