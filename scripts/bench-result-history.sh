#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The result history's benchmark, three runs in a release build: stores, the longest hand-over,
# the history window's opening and picks, each at a small file and at 1,000,000 reports (a
# school year's tests and a wide one). The big files are made on the first run and kept in the
# build folder. BUILD_DIR chooses the build folder (build-bench by default); RUNS the number of
# runs. Further arguments go to the benchmark program (e.g. --benchmark_filter=Pick).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-bench}"
RUNS="${RUNS:-3}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDAZI_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target bench_result_history
for run in $(seq 1 "$RUNS"); do
    echo "== run $run of $RUNS"
    QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bench/teacher/bench_result_history" "$@"
done
