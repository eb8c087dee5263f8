#!/usr/bin/env bash
# Builds the Debian package of dazi in release mode (in build-package) and prints its path.
# Install it with: sudo apt install ./build-package/package/dazi_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build-package}"
# Debian's hardening flags (stack protector, fortified functions, read-only relocations, bind now),
# as a package built by Debian's own tooling gets them. They are taken at the first configure.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDAZI_WERROR=ON \
    -DDAZI_BUILD_TESTS=OFF -DDAZI_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
rm -f "$BUILD_DIR"/package/dazi_*.deb
cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$BUILD_DIR/package"
ls "$PWD/$BUILD_DIR"/package/dazi_*.deb
