#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up a Debian 12 machine, builds dazi, lays out the ready program folder build/program and
# starts the program there. Arguments are passed to the program (for example --teacher-host NAME).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "dazi needs a graphical display, and none was found (DISPLAY is not set)." >&2
    exit 2
fi
scripts/setup.sh
scripts/build.sh
cd build/program
exec ./dazi "$@"
