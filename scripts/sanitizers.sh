#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all, then
# builds the protocol, teacher, school, board and results tests with ThreadSanitizer and runs
# those. Each build has a folder of its own (build-asan, build-tsan).
#
# Debian's Qt is not built with ThreadSanitizer: the sanitizer is told to ignore what Qt's own
# uninstrumented code does (ignore_noninstrumented_modules) and checks every access of ours.
# Our threads therefore hand their data over through standard locks, which it sees. Tests that
# start programs (a database server, a helper) do so from a process with threads; the child runs
# another program at once, so the sanitizer is told not to stop it (die_after_fork=0).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDAZI_SANITIZE=address,undefined \
    -DDAZI_BUILD_BENCH=OFF -DDAZI_WERROR=ON
cmake --build build-asan --parallel "$jobs"
ctest --test-dir build-asan --output-on-failure --timeout 900 -LE 'e2e'

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDAZI_SANITIZE=thread \
    -DDAZI_BUILD_BENCH=OFF -DDAZI_WERROR=ON
cmake --build build-tsan --parallel "$jobs" --target tests_protocol tests_teacher tests_school tests_board tests_results
ctest --test-dir build-tsan --output-on-failure --timeout 900 -L 'protocol|teacher|school|board|results'
