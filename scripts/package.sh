#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of dazi in release mode (in build-package) and prints its path.
# Install it with: sudo apt install ./build-package/package/dazi_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build-package}"
# Debian's hardening flags (stack protector, fortified functions, read-only relocations, bind now),
# as a package built by Debian's own tooling gets them, for every binary: the programs and the
# loaded modules (dazi-roles.so, dazi-beep.so). They are given on every configure: CMake reads the
# environment's CXXFLAGS and LDFLAGS only at the first one, so a build folder made before would
# keep building without them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
# Whoever publishes the package names themselves: DAZI_PACKAGE_MAINTAINER="Name <address>".
maintainer=()
if [ -n "${DAZI_PACKAGE_MAINTAINER:-}" ]; then
    maintainer=(-DDAZI_PACKAGE_MAINTAINER="$DAZI_PACKAGE_MAINTAINER")
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDAZI_WERROR=ON \
    -DDAZI_BUILD_TESTS=OFF -DDAZI_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" "${maintainer[@]}"
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
rm -f "$BUILD_DIR"/package/dazi_*.deb
cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$BUILD_DIR/package"
ls "$PWD/$BUILD_DIR"/package/dazi_*.deb
