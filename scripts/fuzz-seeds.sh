#!/usr/bin/env bash
# Remakes the fuzzers' seed corpora (tests/fuzz/corpus/*/seed-*) from files the program writes;
# inputs kept from findings stay. Needs the release tree (scripts/build.sh build) and the ffmpeg tool.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cmake --build build --target kestrix_fuzz_seeds --parallel "$(nproc)" >/dev/null
find tests/fuzz/corpus -name 'seed-*' -delete 2>/dev/null || true
build/tests/fuzz/kestrix_fuzz_seeds tests/fuzz/corpus
