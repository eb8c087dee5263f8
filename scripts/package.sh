#!/usr/bin/env bash
# Builds the Debian package of dazi in release mode (in build-package) and prints its path.
# Install it with: sudo apt install ./build-package/package/dazi_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build-package}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDAZI_WERROR=ON \
    -DDAZI_BUILD_TESTS=OFF -DDAZI_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
rm -f "$BUILD_DIR"/package/dazi_*.deb
cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$BUILD_DIR/package"
ls "$PWD/$BUILD_DIR"/package/dazi_*.deb
