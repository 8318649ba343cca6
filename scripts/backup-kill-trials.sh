#!/usr/bin/env bash
# Kills a real backup pass and a real eviction run with SIGKILL at random moments, many more times than the
# test suite does, and checks after each that every file still exists somewhere with its original MD5 and that
# the next pass completes.
# Usage: scripts/backup-kill-trials.sh [trials per kind, default 100] [seed]. Needs a dev build.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=build/dev/tests/VelmoraFeaturesBackupTests
[[ -x $tests ]] || { echo "build first: VLM_JOBS=3 scripts/build.sh dev" >&2; exit 1; }
export VLM_BACKUP_KILL_TRIALS=${1:-100}
[[ -n ${2:-} ]] && export VLM_BACKUP_KILL_SEED=$2
exec env QT_QPA_PLATFORM=offscreen "$tests" --gtest_filter='BackupKillTest.*'
