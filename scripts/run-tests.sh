#!/usr/bin/env bash
# Runs every test of a build folder headless: a virtual X display for the
# window tests and a private PulseAudio with a null sink for the tests that
# need a real, paced audio device. Both are started here and stopped on exit.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=scripts/test-env.sh
source "$root/scripts/test-env.sh"
vyr_test_env_start
trap vyr_test_env_stop EXIT

ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600
