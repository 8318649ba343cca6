#!/usr/bin/env bash
# Kills a camera import (a scripted camera in a child process) with SIGKILL at random moments, many more times
# than the test suite does, and checks after each that every landed file is the camera's and that the next
# start finishes or reports the folder.
# Usage: scripts/camera-import-kill-trials.sh [trials, default 100] [seed]. Needs a dev build.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=build/dev/tests/VelmoraFeaturesMTPImportsTests
[[ -x $tests ]] || { echo "build first: VLM_JOBS=4 scripts/build.sh dev" >&2; exit 1; }
export VLM_MTP_KILL_TRIALS=${1:-100}
[[ -n ${2:-} ]] && export VLM_MTP_KILL_SEED=$2
exec env QT_QPA_PLATFORM=offscreen "$tests" --gtest_filter='MTPImportKillTest.*'
