#!/usr/bin/env bash
# Runs every benchmark of a build folder, one after another.
set -euo pipefail
build_dir=${1:-build}
for b in "$build_dir"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.5
done
