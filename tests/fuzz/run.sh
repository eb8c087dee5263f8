#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a bounded time on its
# seed corpus. Exits non-zero when a target finds a crash or cannot be built.
#   tests/fuzz/run.sh [SECONDS_PER_TARGET]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-30}"
build=build-fuzz
targets=(fuzz_line_reader fuzz_score_key fuzz_room_datagram fuzz_typing_log)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDAZI_BUILD_FUZZERS=ON -DDAZI_BUILD_TESTS=OFF -DDAZI_BUILD_BENCH=OFF
cmake --build "$build" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
    # New inputs go to a scratch folder; the committed seeds stay as they are.
    work="$build/tests/fuzz/$target-corpus"
    mkdir -p "$work" "$build/tests/fuzz/$target-crashes"
    echo "== $target, ${seconds}s"
    if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$build/tests/fuzz/$target-crashes/" \
        "$work" "tests/fuzz/corpus/$target"; then
        echo "!! $target failed; the input is in $build/tests/fuzz/$target-crashes/"
        status=1
    fi
done
exit $status
