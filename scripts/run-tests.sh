#!/usr/bin/env bash
# Runs every test of a build folder headless: a virtual X display for the
# window tests and a private PulseAudio with a null sink for the tests that
# need a real, paced audio device. Both are started here and stopped on exit.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)

# The browser test drives headless Chromium through playwright-core, kept
# in the build folder (never committed).
if command -v npm >/dev/null && [ ! -d "$build_dir/npm/node_modules/playwright-core" ]; then
  mkdir -p "$build_dir/npm"
  npm install --prefix "$build_dir/npm" --no-audit --no-fund --silent playwright-core@1.66.0 >&2 || true
fi

# shellcheck source=scripts/test-env.sh
source "$root/scripts/test-env.sh"
vyr_test_env_start
trap vyr_test_env_stop EXIT

# In a sanitizer build the crash tests need the program's own fatal-signal
# handlers, not the sanitizer's (AddressSanitizer and ThreadSanitizer
# alike). Harmless in a normal build. Added in front of the caller's
# options, which are kept (a log_path) and win where both name the same one.
# A ThreadSanitizer report fails the test: the process ends with its
# exitcode (66) once the test is over, whatever the test itself saw.
own_handlers=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:allow_user_segv_handler=1
export ASAN_OPTIONS="$own_handlers${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Races inside the uninstrumented graphics drivers are theirs, not ours
# (scripts/tsan-suppressions.txt).
export TSAN_OPTIONS="$own_handlers:exitcode=66:suppressions=$root/scripts/tsan-suppressions.txt${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

# The end-to-end tests play through the one null sink and record it, and
# the crash test and the remote load test time what they see: they run one
# at a time, after the rest.
serial='EndToEnd|CrashResume|CloseSignals|PortAudio\.|RemoteLoad|remote_browser'
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600 -E "$serial" || status=$?
ctest --test-dir "$build_dir" --output-on-failure -j 1 --timeout 600 -R "$serial" || status=$?
exit $status
