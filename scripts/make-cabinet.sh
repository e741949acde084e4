#!/usr/bin/env bash
# Rebuilds the cabinet picture generator and rewrites resources/Kestrix_Cabinet_Approved.png:
# scripts/make-cabinet.sh [BUILD_DIR]   (default: build, configured by scripts/build.sh)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build}"

[ -f "$build_dir/CMakeCache.txt" ] || { echo "make-cabinet: configure $build_dir first (scripts/build.sh $build_dir)" >&2; exit 1; }

cmake --build "$build_dir" --target kestrix_cabinet_art -j2
"$build_dir/resources/kestrix_cabinet_art" "$root/resources/Kestrix_Cabinet_Approved.png"
echo "wrote $root/resources/Kestrix_Cabinet_Approved.png"
