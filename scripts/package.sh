#!/usr/bin/env bash
# Builds the Debian package of Kestrix from a build tree and prints its path:
#   scripts/package.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(realpath -m "${1:-$root/build}")"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

mkdir -p "$build_dir"
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >"$build_dir/configure.log" 2>&1 \
        || { cat "$build_dir/configure.log"; exit 1; }
fi

cmake --build "$build_dir" --target Kestrix_VST3 Kestrix_LV2 Kestrix_Standalone kestrix --parallel "$(nproc)" \
    >"$build_dir/package-build.log" 2>&1 || { tail -50 "$build_dir/package-build.log"; exit 1; }

rm -rf "$build_dir/package"
(cd "$build_dir" && cpack --config CPackConfig.cmake -B "$build_dir/package") >"$build_dir/package.log" 2>&1 \
    || { cat "$build_dir/package.log"; exit 1; }

ls "$build_dir"/package/kestrix_*.deb
