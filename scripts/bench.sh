#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds dazi in release mode in build-bench and runs every benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDAZI_BUILD_TESTS=OFF
cmake --build build-bench --parallel "$(nproc)"
status=0
for program in $(find build-bench/bench -type f -executable -name 'bench_*' ! -name bench_startup | sort); do
    echo "== $program"
    "$program" "$@" || status=1
done
# Start-up and the opening of the practice need an X server of their own, without a window
# manager: the windows are watched there as they are mapped and painted, and Return and a click
# are typed into them.
echo "== build-bench/bench/startup/bench_startup"
xvfb-run -a -s "-screen 0 1280x1024x24" build-bench/bench/startup/bench_startup \
    --program "$PWD/build-bench/program/dazi" --folder "$PWD/build-bench/program" \
    --bare "$PWD/build-bench/bench/startup/bare_window" \
    --labelled "$PWD/build-bench/bench/startup/labelled_window" --rounds 10 --practice 10 --course || status=1
exit $status
