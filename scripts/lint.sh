#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the formatting of every C++ file against .clang-format, then runs clang-tidy with the
# checks of .clang-tidy over the program's own sources. Needs a configured build in build/
# (for compile_commands.json and Qt's generated headers): it builds first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

# Every source file starts with the licence's SPDX line (scripts/add-spdx.sh adds it).
check_spdx=1
if ((check_spdx)) || [ "${DAZI_LINT_SPDX:-0}" = 1 ]; then
    echo "== SPDX lines"
    scripts/add-spdx.sh --check
fi

echo "== clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== clang-tidy"
mapfile -t sources < <(git ls-files 'src/*.cpp' 'tools/*.cpp')
run-clang-tidy -quiet -p "${BUILD_DIR:-build}" -j "$(nproc)" "${sources[@]}" >/tmp/dazi-tidy.log 2>&1 || {
    grep -E 'warning:|error:' /tmp/dazi-tidy.log | sort -u
    echo "clang-tidy found problems (full log: /tmp/dazi-tidy.log)"
    exit 1
}
echo "lint: clean"
