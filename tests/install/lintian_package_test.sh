#!/usr/bin/env bash
# Makes the Debian package from the build (cpack) and runs lintian on it: no error may remain;
# the warnings are printed for the record.
#
# Usage: lintian_package_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 ||
  { echo "FAIL: the dependencies were not computed from the shared libraries"; exit 1; }
lintian --fail-on error "$deb"
