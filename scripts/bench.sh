#!/usr/bin/env bash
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
# Start-up needs an X server of its own: the time to the first window mapped is measured there.
echo "== build-bench/bench/startup/bench_startup"
xvfb-run -a -s "-screen 0 1280x1024x24" build-bench/bench/startup/bench_startup \
    --program "$PWD/build-bench/program/dazi" --folder "$PWD/build-bench/program" \
    --bare "$PWD/build-bench/bench/startup/bare_window" --rounds 10 || status=1
exit $status
