#!/usr/bin/env bash
# Kills a real import, and an Add File into a folder whose import ended, with SIGKILL at random moments, many more
# times than the test suite does, and checks after each that every landed file is intact and listed and that the
# next start finishes or reports the import's folder and tidies the Add File's.
# Usage: scripts/import-kill-trials.sh [trials, default 300] [seed]. Needs a dev build.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=build/dev/tests/VelmoraModelsImporterTests
[[ -x $tests ]] || { echo "build first: VLM_JOBS=4 scripts/build.sh dev" >&2; exit 1; }
export VLM_IMPORT_KILL_TRIALS=${1:-300}
[[ -n ${2:-} ]] && export VLM_IMPORT_KILL_SEED=$2
exec env QT_QPA_PLATFORM=offscreen "$tests" --gtest_filter='ImportKillTest.*'
