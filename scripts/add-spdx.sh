#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the licence's SPDX line at the top of every source file that lacks it:
#   // SPDX-License-Identifier: GPL-3.0-or-later     first line of .cpp and .h under src/ tests/
#                                                    tools/ bench/
#   # SPDX-License-Identifier: GPL-3.0-or-later      CMakeLists.txt, .cmake and .sh files, after
#                                                    the #! line where there is one
# Only files git tracks are touched. With --check it changes nothing, lists the files that lack
# the line and fails when there is one (scripts/lint.sh runs it so).
set -euo pipefail
cd "$(dirname "$0")/.."

readonly licence="SPDX-License-Identifier: GPL-3.0-or-later"
check=0
case "${1:-}" in
    --check) check=1 ;;
    "") ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

missing=0
# has_line FILE: the SPDX line is the file's first line, or its second after a #! line.
has_line() {
    local first second
    first="$(sed -n 1p "$1")"
    second="$(sed -n 2p "$1")"
    [[ "$first" == *"$licence"* ]] || { [[ "$first" == '#!'* ]] && [[ "$second" == *"$licence"* ]]; }
}

# add FILE COMMENT: puts "COMMENT SPDX..." first, or after the #! line.
add() {
    local file="$1" line="$2 $licence" mode
    mode="$(stat -c %a "$file")"
    if [[ "$(sed -n 1p "$file")" == '#!'* ]]; then
        sed -i "1a $line" "$file"
    else
        sed -i "1i $line" "$file"
    fi
    # sed -i writes a new file: keep the old one's mode (the scripts' execute bits).
    chmod "$mode" "$file"
}

visit() {
    local file="$1" comment="$2"
    [ -s "$file" ] || return 0
    has_line "$file" && return 0
    if ((check)); then
        echo "no SPDX line: $file"
        missing=1
    else
        add "$file" "$comment"
        echo "added: $file"
    fi
}

while IFS= read -r -d '' file; do
    visit "$file" "//"
done < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' \
    'bench/*.cpp' 'bench/*.h')
while IFS= read -r -d '' file; do
    visit "$file" "#"
done < <(git ls-files -z -- 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' '*.sh')

if ((check && missing)); then
    echo "Run scripts/add-spdx.sh to add the missing lines." >&2
    exit 1
fi
