#!/usr/bin/env bash
# Kestrix's main job: set up, build everything, and render the demo phrase through the built VST3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build >build/build.log 2>&1 || { tail -50 build/build.log; exit 1; }
echo "built $(ls -d build/Kestrix_artefacts/Release/VST3/Kestrix.vst3)"

mkdir -p out
./build/tools/kestrix render --out out/demo.wav
