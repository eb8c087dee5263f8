#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The flood goal: four clients send 64 KiB report lines on loopback for 70 s against the
# teacher's session and console, beside 30 honest students reporting every 10 s; prints the
# teacher's memory, the window thread's longest stall and what the students got.
#
#   bench/load/report_flood.sh BUILD_DIR [report_flood options...]
set -euo pipefail
build=$(realpath "${1:?usage: report_flood.sh BUILD_DIR [options]}")
shift
QT_QPA_PLATFORM=offscreen exec "$build/bench/load/report_flood" "$@"
