#!/usr/bin/env bash
# Builds dazi in release mode in build-bench and runs every benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDAZI_BUILD_TESTS=OFF
cmake --build build-bench --parallel "$(nproc)"
status=0
for program in $(find build-bench/bench -type f -executable -name 'bench_*' | sort); do
    echo "== $program"
    "$program" "$@" || status=1
done
exit $status
