#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The version is written once, in CMakeLists.txt, and every window, page and file takes it from
# the build. A copy of it in the sources is one the next release would leave behind: none may
# hold it, in its plain form ("3.0", "v3.0") or in the teacher console's full-width one ("３.0").
#   one_version.sh SOURCE_DIR VERSION
set -euo pipefail
export LC_ALL=C.UTF-8
source_dir="$1"
version="$2"

major="${version%%.*}"
rest="${version#"$major"}"
wide="$(sed 'y/0123456789/０１２３４５６７８９/' <<<"$major")$rest"
plain="$(sed 's/\./\\./g' <<<"$version")"
wide_pattern="$(sed 's/\./\\./g' <<<"$wide")"

cd "$source_dir"
# The texts to type and the code tables are the program's data, not its captions.
found="$(grep -rnIE "(^|[^0-9.-])($plain|$wide_pattern)([^0-9]|$)" src data \
    --exclude-dir=qvsource --exclude=default.txt --exclude='wb*.txt' || true)"
if [ -n "$found" ]; then
    echo "FAIL: the version $version is written into the sources; take it from programVersion()" \
        "or @PROJECT_VERSION@:" >&2
    echo "$found" >&2
    exit 1
fi
echo "PASS"
