#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [extra CMake arguments...]
# KESTRIX_BUILD_TARGETS, when set, names the targets to build instead of all.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$1"
shift

# Lets a fresh clone in another folder reuse what ccache holds from an earlier build on this machine.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

mkdir -p "$build_dir"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$build_dir/configure.log" 2>&1 \
    || { cat "$build_dir/configure.log"; exit 1; }
cmake --build "$build_dir" --parallel "$(nproc)" ${KESTRIX_BUILD_TARGETS:+--target $KESTRIX_BUILD_TARGETS}
