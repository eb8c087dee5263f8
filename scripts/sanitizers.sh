#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all, then
# builds the protocol and teacher tests with ThreadSanitizer and runs those. Each build has a
# folder of its own (build-asan, build-tsan).
#
# Debian's Qt is not built with ThreadSanitizer, so the sanitizer cannot see how Qt's threads,
# futex-based mutexes and event queues order memory, and it reports races inside Qt that are
# not there. tests/tsan.supp silences the ones understood; the ThreadSanitizer run is reported
# but does not fail the build until it runs against an instrumented Qt.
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

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDAZI_SANITIZE=thread \
    -DDAZI_BUILD_BENCH=OFF -DDAZI_WERROR=ON
cmake --build build-tsan --parallel "$jobs" --target tests_protocol tests_teacher
if ctest --test-dir build-tsan --output-on-failure --timeout 900 -L 'protocol|teacher'; then
    echo "ThreadSanitizer: protocol and teacher tests clean."
else
    echo "ThreadSanitizer: reports above (advisory: Qt itself is not instrumented)."
fi
