#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the committed PNG sizes of the icon from data/icons/dazi.svg (needs librsvg2-bin).
# Run after changing the SVG; the build uses the committed PNGs.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" dazi.svg -o "dazi-$size.png"
done
